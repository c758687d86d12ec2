/*
 * Loads the shadow model (table slot 0) and the box-style models with their stock and shadow
 * textures, then keeps the scene's visible style, shadow picture, texture filtering and cover
 * pictures in step with the shared App record. The model loader fills App.TextureBindings, so
 * every step that walks those bindings runs after LoadSceneModels. ModelTextures is gathered
 * before any cover is bound, so ReleaseCoverTexture can tell the models' own textures from user
 * pictures. PrepareFrame is what draws headless shots, and it sets the shadow model's visibility
 * from the background choice.
 */
#include "shot/shot.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "model/model.h"
#include "state/app_state.h"
#include "texture/texture.h"

namespace {

// Works for both std::array and std::vector tables of handles.
bool contains(const auto& list, EngineHandle handle) {
  return std::find(std::begin(list), std::end(list), handle) != std::end(list);
}

}  // namespace

std::string ShadowTextureFile(int style) {
  char name[32];
  // Style 3 gives "bin/shad03.png"; %02d pads the number to two digits.
  std::snprintf(name, sizeof name, "bin/shad%02d.png", style);
  return name;
}

// Lower-cases the name and needs an exact match with a slot's texture name; -1 means the mesh is
// not a cover, and callers skip it.
int CoverSlotOfTextureName(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (int slot = 0; slot < kCoverSlotCount; ++slot) {
    if (lower == kCoverTextureNames[slot]) return slot;
  }
  return -1;
}

// With onlyStyle 0 every style loads; otherwise the other styles' entries stay 0. The shadow model
// always loads.
void LoadSceneModels(int onlyStyle) {
  App.ModelTable[0] = LoadA3DModel(kModelFiles[0]);
  iScaleNode(App.ModelTable[0], kShadowModelScale, kShadowModelScale, kShadowModelScale);
  for (int style = 1; style <= kBoxStyleCount; ++style) {
    if (onlyStyle != 0 && style != onlyStyle) continue;
    App.ModelTable[style] = LoadA3DModel(kModelFiles[style]);
    App.StockModelTable[style] = App.ModelTable[style];
  }
  // Remember every texture the model files put on their meshes, before covers replace any.
  App.ModelTextures.clear();
  // Runs before covers replace any texture, so only textures the model files put there are
  // recorded, each once.
  for (const TextureBinding& binding : App.TextureBindings) {
    EngineMaterial material = iNodeMaterial(binding.Node);
    for (EngineHandle texture : material.textures) {
      if (texture != 0 && !contains(App.ModelTextures, texture)) {
        App.ModelTextures.push_back(texture);
      }
    }
  }
}

void LoadStockAndShadowTextures(int onlyStyle) {
  for (int slot = 0; slot < kCoverSlotCount; ++slot) {
    App.StockTextures[slot] = PrepareTexture(kStockTextureFiles[slot]);
  }
  for (int style = 1; style <= kBoxStyleCount; ++style) {
    if (onlyStyle != 0 && style != onlyStyle) continue;
    App.ShadowTextures[style] = iLoadTexture(ShadowTextureFile(style));
    App.StockShadowTextures[style] = App.ShadowTextures[style];
  }
}

void TurnModelsForStartUp() {
  for (int i = 0; i <= kBoxStyleCount; ++i) iTurnNode(App.ModelTable[i], 0, kStartUpTurn, 0);
}

void ApplyFilterFlags(int type) {
  App.RedrawFlag = 1;
  App.FilterType = type;
  // An out-of-range type is still stored and still asks for a redraw, but no flags change. Type 2,
  // for example, turns bilinear and trilinear on and anisotropic off.
  if (type < 0 || type > 3) return;
  const bool bilinear = type >= 1, trilinear = type >= 2, anisotropic = type >= 3;
  for (const TextureBinding& binding : App.TextureBindings) {
    if (binding.Node == 0) continue;
    iMaterialFlagNode(binding.Node, kFlagBilinear, bilinear);
    iMaterialFlagNode(binding.Node, kFlagTrilinear, trilinear);
    iMaterialFlagNode(binding.Node, kFlagAnisotropic, anisotropic);
  }
}

void ShowBoxStyleModel(int style) {
  if (!IsBoxStyle(style)) return;
  App.RedrawFlag = 1;
  App.CurrentStyle = style;
  PlaceStyleModel(style);
  // Hides styles 1..20 only; entry 0, the shadow model, is left as it is.
  for (int i = 1; i <= kBoxStyleCount; ++i) iVisibleNode(App.ModelTable[i], false);
  iVisibleNode(App.ModelTable[style], true);
  ShowShadowPicture(style);
}

void ShowShadowPicture(int style) {
  // The shadow picture goes on the first child of the shadow model's first child.
  EngineHandle shadowMesh = iNodeChildren(iNodeChildren(App.ModelTable[0], 0), 0);
  iMaterialTextureNode(shadowMesh, App.ShadowTextures[style], 0);
}

void ApplyCoverTextures() {
  App.RedrawFlag = 1;
  // A size taken from the cover pictures follows them.
  if (IsBoxStyle(App.CurrentStyle)) {
    PlaceStyleModel(App.CurrentStyle);
    ShowShadowPicture(App.CurrentStyle);
  }
  BindCoversFrom(0);
}

void BindCoversFrom(size_t first) {
  for (size_t i = first; i < App.TextureBindings.size(); ++i) {
    const TextureBinding& binding = App.TextureBindings[i];
    int slot = CoverSlotOfTextureName(binding.Name);
    if (slot < 0) continue;
    EngineHandle texture = App.Covers[slot].Texture;
    // A slot without a user picture shows its stock texture.
    if (texture == 0) texture = App.StockTextures[slot];
    iMaterialTextureNode(binding.Node, texture, 0);
  }
}

void ReleaseCoverTexture(int slot) {
  EngineHandle texture = App.Covers[slot].Texture;
  App.Covers[slot].Texture = 0;
  if (texture == 0) return;
  // The slot was cleared above, so any match here means another slot still uses the same texture.
  for (const CoverArt& other : App.Covers) {
    if (other.Texture == texture) return;
  }
  // Stock, shadow and model textures live as long as the scene and are never freed here.
  if (contains(App.StockTextures, texture) || contains(App.ShadowTextures, texture) ||
      contains(App.ModelTextures, texture)) {
    return;
  }
  iFreeTexture(texture);
}

// Returns the clear colour: white with no background, where the shadow shows only when Shadows is
// 1; black otherwise, with the shadow hidden.
uint32_t PrepareFrame() {
  if (App.Background == 0) {
    iVisibleNode(App.ModelTable[0], App.Shadows == 1);
    return 0xFFFFFFFFu;
  }
  iVisibleNode(App.ModelTable[0], false);
  return 0xFF000000u;
}
