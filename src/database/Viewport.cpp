// Viewport entities, the active viewport record, and the collection of paper-space entities into
// model space.
#include "database/Viewport.h"

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "database/Insert.h"
#include "platform/SysUtils.h"

// ---------------------------------------------------------------------------------------------
// TvdDXFViewport

VD_DEFINE_ENTITY_CLASS(TvdDXFViewport, TvdDXFCustomVertex)

bool TvdDXFViewport::GetBox(TBox3F& Box) {
  Box = EmptyBox3F;
  return false;
}

void TvdDXFViewport::ReadProperty(TvdDXFConverter& Converter) {
  TvdDXFCustomVertex::ReadProperty(Converter);
  switch (Converter.FCode) {
    case 12:
      FViewCenter.X = static_cast<float>(Converter.ValueFloat());
      break;
    case 22:
      FViewCenter.Y = static_cast<float>(Converter.ValueFloat());
      break;
    case 41:
      FPaperHeight = static_cast<float>(Converter.ValueFloat());
      break;
    case 45:
      FViewHeight = static_cast<float>(Converter.ValueFloat());
      break;
    case 1010:
      FViewCenter.X = static_cast<float>(FViewCenter.X + Converter.ValueFloat());
      break;
    case 1020:
      FViewCenter.Y = static_cast<float>(FViewCenter.Y + Converter.ValueFloat());
      break;
    case 1040: {
      // Older files keep twist, view height and view centre in extended data, in this order.
      const double Value = Converter.ValueFloat();
      ++FDataCount;
      switch (FDataCount) {
        case 1:
          FViewTwist = static_cast<float>(Value);
          break;
        case 2:
          FViewHeight = static_cast<float>(Value);
          break;
        case 3:
          FViewCenter.X = static_cast<float>(FViewCenter.X + Value);
          break;
        case 4:
          FViewCenter.Y = static_cast<float>(FViewCenter.Y + Value);
          break;
        default:
          break;
      }
      break;
    }
    default:
      break;
  }
}

void TvdDXFViewport::Loaded(TvdDXFConverter& Converter) {
  if (FPaperHeight == 0) FPaperHeight = 1;
  if (FViewHeight == 0) FViewHeight = FPaperHeight;
  Converter.CollectViewport();
}

void TvdDXFViewport::OffsetViewCenter(const TPoint3F& P) {
  FViewCenter.X = static_cast<float>(double(FViewCenter.X) + P.X);
  FViewCenter.Y = static_cast<float>(double(FViewCenter.Y) + P.Y);
}

// ---------------------------------------------------------------------------------------------
// TvdDXFVport

VD_DEFINE_ENTITY_CLASS(TvdDXFVport, TvdDXFEntity)

void TvdDXFVport::ReadProperty(TvdDXFConverter& Converter) {
  // No layer step: the record only names the view.
  if (Converter.FCode == 2) {
    FName = UpperCase1251(Converter.FValue);
    return;
  }
  if (FName != "*ACTIVE") return;
  switch (Converter.FCode) {
    case 16:
      Converter.FViewDirection.X = static_cast<float>(Converter.ValueFloat());
      break;
    case 26:
      Converter.FViewDirection.Y = static_cast<float>(Converter.ValueFloat());
      break;
    case 36:
      Converter.ReadZ(Converter.FViewDirection);
      break;
    case 51:
      Converter.FViewTwist = static_cast<float>(Converter.ValueFloat());
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Collection of paper-space entities

void TvdDXFConverter::CollectViewport() {
  TvdDXFSection* E = FEntitiesSection;
  if (!E || E->FEntities.empty()) return;
  auto& List = E->FEntities;

  // The viewport that maps: a new one at the end, else the one used last.
  TvdDXFViewport* V = EntityAs<TvdDXFViewport>(List.back().get());
  if (!V) V = FLastViewport;
  if (!V) return;
  const bool Fresh = V != FLastViewport;
  if (!Fresh) List.push_back(std::make_unique<TvdDXFEntity>());  // stands in for the last child
  const std::size_t K = List.size() - 1;

  // The nearest viewport before it opens the run of paper-space entities.
  std::size_t J = K;
  while (J > 0) {
    --J;
    if (EntityAs<TvdDXFViewport>(List[J].get())) break;
    if (J == 0) return;
  }
  if (J == K) return;

  auto Block = std::make_unique<TvdDXFBlock>();
  for (std::size_t I = J + 1; I < K; ++I) Block->FEntities.push_back(std::move(List[I]));
  // The viewport that opened the run may still be FLastViewport (and V itself): keep it alive.
  FDetached.push_back(std::move(List[J]));
  std::unique_ptr<TvdDXFEntity> Last = std::move(List[K]);
  List.resize(J);

  try {
    TvdDXFBlock* B = Block.get();
    FBlocksSection->FEntities.push_back(std::move(Block));
    B->FPending = 1;
    B->FinishBox(*this);

    auto Insert = std::make_unique<TvdDXFInsert>();
    if (OnCreateEntity) OnCreateEntity(Insert.get());
    Insert->FBlock = B;
    Insert->SetAngle(V->FViewTwist);
    // A viewport whose Loaded has not run yet has no heights; map it at scale 1 instead of
    // dividing by zero.
    const float Paper = V->FPaperHeight != 0 ? V->FPaperHeight : 1.0f;
    const float View = V->FViewHeight != 0 ? V->FViewHeight : Paper;
    const float S = View / Paper;
    Insert->FScale.X = S;
    Insert->FScale.Y = S;
    Insert->FPoint.X = static_cast<float>(double(V->FViewCenter.X) - double(V->FPoint.X) * S);
    Insert->FPoint.Y = static_cast<float>(double(V->FViewCenter.Y) - double(V->FPoint.Y) * S);

    TvdDXFInsert* I = Insert.get();
    List.push_back(std::move(Insert));
    if (Fresh) {
      List.push_back(std::move(Last));
      FLastViewport = V;
    }
    if (!FSource.empty()) I->Loaded(*this);
  } catch (...) {
    // The viewport being collected may be the one whose Loaded called us: it must outlive the error.
    if (Last) FDetached.push_back(std::move(Last));
    throw;
  }
}
