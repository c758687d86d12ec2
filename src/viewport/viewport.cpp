/*
 * Builds the preview's camera and light rig from engine nodes kept in App, and turns pointer drags
 * over the view into pivot turns and camera zoom. BuildSceneRig makes the pivot/child pairs once.
 * The Apply functions then set each part absolutely from App, so they can be called again at any
 * time. NavigateView runs once per loop pass and carries App.Tracking and App.LastMouseX/Y from
 * one pass to the next. ApplyCameraPreset compares the host's list choice with App.LastPreset.
 */
#include "viewport/viewport.h"

#include "state/app_state.h"

namespace {

// Degrees (about x) and zoom units a pixel of vertical pointer motion gives, and degrees about y
// a pixel of horizontal motion gives.
constexpr float kVerticalDivisor = 2.0f;
// Worked: 10 pixels down with the primary button turns the pivot 10 / 2 × 1 = 5 degrees about x,
// and 10 pixels right turns it 10 degrees about y. 10 pixels down with the secondary button moves
// the camera 10 / 2 × 0.05 = 0.25 along its own z.
constexpr float kHorizontalDivisor = 1.0f;
constexpr float kTurnSpeed = 1.0f;
constexpr float kZoomSpeed = 0.05f;

ViewportHost* gHost = nullptr;

uint32_t greyColour(int level) {
  // Only the low byte of the level counts, so 256 gives black and -1 gives white. 80 (0x50)
  // becomes opaque 0xFF505050.
  auto v = static_cast<uint32_t>(level) & 0xFFu;
  return 0xFF000000u | v << 16 | v << 8 | v;
}

void showCursor(ViewCursor cursor) {
  // App.CursorState caches the last shape so the host is asked only on a change. It is updated
  // even with no host installed.
  if (App.CursorState == cursor) return;
  if (gHost) gHost->setViewCursor(cursor);
  App.CursorState = cursor;
}

void enableView(bool on) {
  if (gHost) gHost->enableView(on);
}

}  // namespace

namespace kestrum {
void setViewportHost(ViewportHost* host) {
  gHost = host;
}
ViewportHost* viewportHost() {
  return gHost;
}
}  // namespace kestrum

void BuildSceneRig() {
  App.CameraPivot = iCreatePivot(0);
  App.Camera = iCreateCamera(0);
  iNearValueCamera(App.Camera, 0.01f);
  iAddChildNode(App.CameraPivot, App.Camera);
  iPositionNode(App.Camera, kCameraHomePosition.x, kCameraHomePosition.y, kCameraHomePosition.z);
  iRotateNode(App.Camera, kCameraTilt.x, kCameraTilt.y, kCameraTilt.z);

  App.LightPivot = iCreatePivot(0);
  App.Light = iCreateLight(0xFFFFFFFFu, App.LightRange, 0);
  iAddChildNode(App.LightPivot, App.Light);
  ApplyAmbientLevel();
  iPositionNode(App.Light, kLightPosition.x, kLightPosition.y, kLightPosition.z);
  iTypeLight(App.Light, 0);
  ApplyLightAngle();
  ApplyLightRange();
}

void ApplyLightAngle() {
  iRotateNode(App.LightPivot, 0, static_cast<float>(App.LightAngle), 0);
}
void ApplyLightRange() {
  iRadiusLight(App.Light, App.LightRange);
}
void ApplyAmbientLevel() {
  iAmbientLight(greyColour(App.AmbientLevel));
}
void ApplyStudioLook() {
  iStudioLook(App.StudioLook != 0);
}

void ResetCameraView() {
  iPositionNode(App.Camera, kCameraHomePosition.x, kCameraHomePosition.y, kCameraHomePosition.z);
  iRotateNode(App.CameraPivot, 0, 0, 0);
}

void RestoreCameraView(float pivotX, float pivotY, const EngineVec3& cameraPosition) {
  iPositionNode(App.Camera, cameraPosition.x, cameraPosition.y, cameraPosition.z);
  iRotateNode(App.Camera, kCameraTilt.x, kCameraTilt.y, kCameraTilt.z);
  iRotateNode(App.CameraPivot, pivotX, pivotY, 0);
}

void NavigateView() {
  int x = -1, y = -1;
  if (gHost) gHost->pointerPosition(&x, &y);
  App.PollEvents = 0;
  bool inColumns = x >= kViewRectLeft && x <= kViewRectRight;
  bool inRows = y >= kViewRectTop && y <= kViewRectBottom;

  if (inColumns && inRows) {
    int buttons = gHost ? gHost->mouseButtons() : 0;
    if (App.FrameHoverFlag == 1) {
      // After the pointer crossed a frame, a button press over the view only re-arms navigation.
      if (buttons & (kPrimaryButton | kSecondaryButton)) App.FrameHoverFlag = 0;
    } else {
      enableView(true);
      // The first pass over the view seeds the last engine position, so the step of that pass is
      // zero and a press never jumps the camera.
      if (App.Tracking == 0) {
        App.LastMouseY = iGetMouseY();
        App.LastMouseX = static_cast<float>(iGetMouseX());
      }
      App.Tracking = 1;
      if (buttons & (kPrimaryButton | kSecondaryButton)) {
        int engineY = iGetMouseY();
        float engineX = static_cast<float>(iGetMouseX());
        float dy = static_cast<float>(engineY - App.LastMouseY);
        float dx = engineX - App.LastMouseX;
        App.LastMouseY = engineY;
        App.LastMouseX = engineX;
        // With both buttons held the primary wins and the view turns, not zooms.
        if (buttons & kPrimaryButton) {
          showCursor(kCursorTurn);
          iTurnNode(App.CameraPivot, (dy / kVerticalDivisor) * kTurnSpeed,
                    (dx / kHorizontalDivisor) * kTurnSpeed, 0);
        } else {
          showCursor(kCursorZoom);
          iMoveNode(App.Camera, 0, 0, (dy / kVerticalDivisor) * kZoomSpeed);
        }
      } else {
        showCursor(kCursorCross);
        App.LastMouseY = iGetMouseY();
        App.LastMouseX = static_cast<float>(iGetMouseX());
        // Releasing the buttons ends tracking, so the block below disables the view and the next
        // press seeds the position again.
        App.Tracking = 0;
      }
      App.PollEvents = 1;
    }
  } else if (inColumns) {
    showCursor(kCursorCross);
    App.Tracking = 0;
  } else {
    showCursor(kCursorCross);
    enableView(false);
    App.Tracking = 0;
  }

  if (App.Tracking == 0) {
    if (gHost) gHost->activateMainWindow();
    enableView(false);
  } else {
    enableView(true);
    App.RedrawFlag = 1;
  }
}

void ApplyCameraPreset(bool fromButton) {
  int choice = gHost ? gHost->presetSelection() : 0;
  if (choice != App.LastPreset || fromButton) {
    iPositionNode(App.Camera, kCameraHomePosition.x, kCameraHomePosition.y, kCameraHomePosition.z);
    // A choice outside the table, such as -1, still puts the camera home but leaves the pivot's
    // rotation unchanged. It is stored in App.LastPreset all the same.
    if (choice >= 0 && choice < static_cast<int>(CameraPresetTable.size())) {
      const CameraPreset& preset = CameraPresetTable[choice];
      iRotateNode(App.CameraPivot, preset.X, preset.Y, 0);
    }
  }
  App.LastPreset = choice;
  App.RedrawFlag = 1;
}
