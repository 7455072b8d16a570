/*
 * Binds the DXF record names of splines, hatches, texts, multiline texts, attribute definitions,
 * attributes and text styles to their classes, then gives block references the readers for an
 * attribute's tag and text.
 */
#include "entities/RegisterTexts.h"

#include "database/Insert.h"
#include "entities/Hatch.h"
#include "entities/MText.h"
#include "entities/Spline.h"
#include "entities/Text.h"

void RegisterTextClasses() {
  RegisterEntityClass("SPLINE", TvdDXFSpline::Class());
  RegisterEntityClass("HATCH", TvdDXFHatch::Class());
  RegisterEntityClass("TEXT", TvdDXFText::Class());
  RegisterEntityClass("MTEXT", TvdDXFMText::Class());
  RegisterEntityClass("ATTDEF", TvdDXFAttdef::Class());
  RegisterEntityClass("ATTRIB", TvdDXFAttrib::Class());
  RegisterEntityClass("STYLE", TvdDXFTextStyle::Class());

  TvdAttribAccess Access;
  // The tag comes from the entity seen as an attribute definition, the text from it seen as a
  // text; an entity that is neither gives null.
  Access.Tag = [](const TvdDXFEntity& Attrib) -> const std::string* {
    const auto* A = EntityAs<TvdDXFAttdef>(const_cast<TvdDXFEntity*>(&Attrib));
    return A ? &A->FTag : nullptr;
  };
  Access.Text = [](const TvdDXFEntity& Attrib) -> const std::string* {
    const auto* T = EntityAs<TvdDXFText>(const_cast<TvdDXFEntity*>(&Attrib));
    return T ? &T->FText : nullptr;
  };
  SetAttribAccess(Access);
}
