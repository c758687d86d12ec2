// The scene both programs start from, and a session applied to it.
#include <cmath>

#include "persist/session_record.h"
#include "shot/shot.h"
#include "state/app_state.h"
#include "system/system.h"
#include "texture/texture.h"
#include "viewport/viewport.h"

namespace {

// The camera is restored only when all five values are finite; otherwise it is reset.
bool viewIsFinite(const kestrum::SessionRecord& r) {
  for (float v : {r.PivotRotationX, r.PivotRotationY, r.CameraX, r.CameraY, r.CameraZ}) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

}  // namespace

// Order matters: the models must exist before the filter flags touch their meshes, and the default
// style is shown before the start-up turn is applied.
void LoadSharedScene(int onlyStyle) {
  BuildSceneRig();
  LoadSceneModels(onlyStyle);
  ApplyFilterFlags(App.FilterType);
  LoadStockAndShadowTextures(onlyStyle);
  CloseProgressWindow();
  ShowBoxStyleModel(kestrum::newSessionRecord().Style);
  TurnModelsForStartUp();
}

// Example: "art/front.png" that is missing under the start-up folder but present beside a session
// in "/s/" becomes "/s/art/front.png". A path found under the start-up folder stays relative and
// is read with that folder as the working directory.
std::string LocateCoverFile(const std::string& path, const std::string& startupFolder,
                            const std::string& sessionFolder) {
  namespace sys = kestrum::sys;
  if (path.empty() || sys::isAbsolutePath(path)) return path;
  if (sys::fileExists(sys::resolvePath(startupFolder, path))) return path;
  if (!sessionFolder.empty()) {
    std::string beside = sys::resolvePath(sessionFolder, path);
    if (sys::fileExists(beside)) return beside;
  }
  return path;
}

bool ApplySessionToScene(const kestrum::SessionRecord& record, const SessionApplyOptions& options,
                         std::string* error) {
  // The style is checked before App is changed, so a refused record leaves the scene untouched.
  if (options.refuseUnknownStyle && !IsBoxStyle(record.Style)) {
    if (error) {
      *error = "box style " + std::to_string(record.Style) + " is not one of the styles 1 to " +
               std::to_string(kBoxStyleCount);
    }
    return false;
  }
  std::array<std::string, kCoverSlotCount> loadedPaths;
  // The paths are taken before the record replaces them; this is how a cover whose path is
  // unchanged can keep its texture.
  for (int slot = 0; slot < kCoverSlotCount; ++slot) loadedPaths[slot] = App.Covers[slot].Path;

  kestrum::applySessionRecord(record, App);
  // Relative cover paths are read from the start-up folder, whatever the working directory of
  // the program that applies the session.
  kestrum::sys::WorkingDirectoryGuard workingDirectory;
  // The guard puts the previous working directory back when this function returns.
  workingDirectory.enter(App.StartupFolder);
  for (CoverArt& cover : App.Covers) {
    cover.Path = LocateCoverFile(cover.Path, App.StartupFolder, options.sessionFolder);
  }

  ApplyLightAngle();
  ApplyLightRange();
  ApplyAmbientLevel();
  ApplyStudioLook();
  if (viewIsFinite(record)) {
    RestoreCameraView(record.PivotRotationX, record.PivotRotationY,
                      {record.CameraX, record.CameraY, record.CameraZ});
  } else {
    ResetCameraView();
  }
  ApplyFilterFlags(App.FilterType);
  ShowBoxStyleModel(App.CurrentStyle);

  // Old pictures are let go before new ones load, so that a picture read again comes from its
  // file; a texture still used elsewhere stays loaded.
  for (int slot = 0; slot < kCoverSlotCount; ++slot) {
    CoverArt& cover = App.Covers[slot];
    // A texture is kept only when it is loaded, its path is unchanged and a fresh read was not
    // asked for.
    const bool keep = !options.readCoversAgain && cover.Texture != 0 && !cover.Path.empty() &&
                      cover.Path == loadedPaths[slot];
    if (!keep) ReleaseCoverTexture(slot);
  }
  for (int slot = 0; slot < kCoverSlotCount; ++slot) {
    CoverArt& cover = App.Covers[slot];
    // A picture that fails to load leaves the slot at 0, which shows the stock texture once the
    // covers are bound.
    if (cover.Path.empty() || cover.Texture != 0) continue;
    cover.Texture = PrepareTexture(cover.Path);
    if (cover.Texture == 0 && options.coverFailed) {
      options.coverFailed(slot, cover.Path, iLastLoadError());
    }
  }
  ApplyCoverTextures();
  CloseProgressWindow();
  return true;
}
