// Files dropped on the main window: a session opens, a picture fills the cover slot it was dropped
// on (the Front slot on the preview).
#include <string>
#include <vector>

#include "image/image.h"
#include "state/app_state.h"
#include "toolkit/toolkit.h"
#include "ui/ids.h"
#include "ui/operations.h"
#include "ops_common.h"

void FilesDropped(int control, const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    if (hasSessionExtension(file)) {
      OpenSessionFile(file);
      return;
    }
  }
  if (files.empty()) return;
  int slot = CoverSlotOfRowControl(control);
  if (control == kViewContainer || control == kPreviewFrame) slot = kSlotFront;
  if (slot < 0) return;
  const std::string& picture = files.front();
  std::string reason;
  if (!kestrum::readImageSize(picture, nullptr, nullptr, &reason)) {
    tkMessageBox("Oops!",
                 "This file cannot be used as a cover picture...\n\"" + picture + "\"\n" + reason,
                 TkMessageButtons::Ok, TkMessageIcon::Warning);
    return;
  }
  SetCoverImage(slot, picture);
}
