// Product dimensions: models built at run time, by the same generator as the stock model files,
// shown in place of a style's stock model while the session's dimensions apply to it.
#include <algorithm>
#include <cstdio>

#include "boxgen/dimensions.h"
#include "boxgen/floor_shadow.h"
#include "boxgen/styles.h"
#include "image/image.h"
#include "model/model.h"
#include "shot/shot.h"
#include "state/app_state.h"
#include "system/system.h"

namespace {

// The shadow picture's side, as the generator writes the stock ones.
constexpr int kShadowPictureSide = 512;
// Sized models kept for reuse; beyond this many, the longest unused ones that are not in place
// are dropped (a series of many sizes must not grow without end).
constexpr size_t kKeptSizedModels = 8;

// Width / height of the user's picture in `slot` (read from the file, since an optimised texture
// is a square copy); 0 without one.
double pictureAspect(int slot) {
  const CoverArt& cover = App.Covers[slot];
  if (cover.Path.empty() || cover.Texture == 0) return 0;
  int width = 0, height = 0;
  const std::string path = kestrum::sys::resolvePath(App.StartupFolder, cover.Path);
  if (!kestrum::readImageSize(path, &width, &height) || width <= 0 || height <= 0) return 0;
  return double(width) / height;
}

std::string sizeKey(int style, const boxgen::StyleSize& size) {
  char key[160];
  std::snprintf(key, sizeof key, "%d %.4f %.4f %.4f %.4f", style, size.width, size.height,
                size.depth, size.cornerRadius);
  return key;
}

kestrum::Image greyPicture(const std::vector<uint8_t>& grey, int side) {
  kestrum::Image image;
  image.width = side;
  image.height = side;
  image.pixels.resize(size_t(side) * side * 4);
  for (size_t k = 0; k < grey.size(); ++k) {
    uint8_t* p = image.pixels.data() + k * 4;
    p[0] = p[1] = p[2] = grey[k];
    p[3] = 255;
  }
  return image;
}

// Builds style `style` at `size` into the scene, hidden, with its floor shadow; the covers and
// the texture filter reach it as they reach the stock models.
SizedModel buildSizedModel(int style, const boxgen::StyleSize& size, const std::string& key) {
  SizedModel sized;
  sized.Style = style;
  sized.Size = key;
  boxgen::Model model = boxgen::buildStyle(style, size);
  if (model.objects.empty()) return sized;
  const size_t firstBinding = App.TextureBindings.size();
  const std::string folder = std::string(kestrum::sys::folderPart(kModelFiles[style]));
  sized.Model = LoadA3DModelData(boxgen::encodeA3D(model),
                                 kestrum::sys::resolvePath(App.StartupFolder, folder));
  iVisibleNode(sized.Model, false);
  sized.ShadowTexture =
      iAddTexture("sized shadow " + key,
                  greyPicture(boxgen::floorShadow(model, kShadowPictureSide), kShadowPictureSide));
  BindCoversFrom(firstBinding);
  ApplyFilterFlags(App.FilterType);
  return sized;
}

void collectNodes(EngineHandle node, std::vector<EngineHandle>* out) {
  out->push_back(node);
  for (int i = 0; EngineHandle child = iNodeChildren(node, i); ++i) collectNodes(child, out);
}

// Drops sized models beyond kKeptSizedModels, oldest use first, that no style shows: their nodes
// (and their texture bindings) and their shadow pictures.
void dropUnusedSizedModels() {
  auto placed = [](const SizedModel& m) {
    return std::find(App.ModelTable.begin(), App.ModelTable.end(), m.Model) != App.ModelTable.end();
  };
  for (auto it = App.SizedModels.begin();
       App.SizedModels.size() > kKeptSizedModels && it != App.SizedModels.end();) {
    if (placed(*it)) {
      ++it;
      continue;
    }
    std::vector<EngineHandle> nodes;
    if (it->Model != 0) collectNodes(it->Model, &nodes);
    std::sort(nodes.begin(), nodes.end());
    std::erase_if(App.TextureBindings, [&](const TextureBinding& b) {
      return std::binary_search(nodes.begin(), nodes.end(), b.Node);
    });
    iFreeNode(it->Model);
    iFreeTexture(it->ShadowTexture);
    it = App.SizedModels.erase(it);
  }
}

}  // namespace

std::optional<boxgen::StyleSize> ProductSize(int style) {
  if (App.Dimensions.empty() || !IsBoxStyle(style)) return std::nullopt;
  std::optional<boxgen::Dimensions> dimensions = boxgen::parseDimensions(App.Dimensions);
  if (!dimensions) return std::nullopt;
  boxgen::CoverAspects covers;
  if (dimensions->fromFront) {
    covers.front = pictureAspect(kSlotFront);
    covers.side = pictureAspect(kSlotLeft);
  }
  return boxgen::sizeFor(style, *dimensions, covers);
}

void PlaceStyleModel(int style) {
  if (!IsBoxStyle(style)) return;
  EngineHandle model = App.StockModelTable[style];
  EngineHandle shadow = App.StockShadowTextures[style];
  // A scene not loaded through LoadSceneModels has no stock models to stand in for.
  if (model == 0) return;
  if (std::optional<boxgen::StyleSize> size = ProductSize(style)) {
    const std::string key = sizeKey(style, *size);
    auto found = std::find_if(App.SizedModels.begin(), App.SizedModels.end(),
                              [&](const SizedModel& m) { return m.Size == key; });
    // The list runs from the longest unused to the latest used.
    SizedModel sized = found == App.SizedModels.end() ? buildSizedModel(style, *size, key) : *found;
    if (found != App.SizedModels.end()) App.SizedModels.erase(found);
    App.SizedModels.push_back(sized);
    if (sized.Model != 0) {
      model = sized.Model;
      shadow = sized.ShadowTexture;
    }
  }
  EngineHandle leaving = App.ModelTable[style];
  if (leaving != model) {
    // The model coming in takes the place, turn and visibility of the one it replaces.
    EngineVec3 rotation, position;
    iNodeRotation(leaving, &rotation);
    iNodePositionP(leaving, &position);
    iRotateNode(model, rotation.x, rotation.y, rotation.z);
    iPositionNode(model, position.x, position.y, position.z);
    iVisibleNode(model, iNodeVisible(leaving));
    iVisibleNode(leaving, false);
    App.ModelTable[style] = model;
    App.RedrawFlag = 1;
  }
  if (App.ShadowTextures[style] != shadow) {
    App.ShadowTextures[style] = shadow;
    App.RedrawFlag = 1;
  }
  dropUnusedSizedModels();
}

bool SetProductDimensions(const std::string& text, std::string* error) {
  if (!text.empty() && !boxgen::parseDimensions(text, error)) return false;
  App.Dimensions = text;
  ShowBoxStyleModel(App.CurrentStyle);
  return true;
}
