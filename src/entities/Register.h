#pragma once
// The one place that makes the entity classes known to the database: every DXF record name the
// factory knows gets its class, and block references learn how to read an attribute's tag and text.
// Every picture class calls it before it creates a database, and so does any other code that loads
// a drawing without a picture (tests, tools). Idempotent and thread-safe; a load that starts
// before it ran stops on an assertion in debug builds.
void RegisterEntityClasses();
