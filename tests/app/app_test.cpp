// The application driven as the user drives it: start-up, then events posted into the toolkit's
// queue and single passes of the main loop.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/embedded_images.h"
#include "engine/engine.h"
#include "engine_queries.h"
#include "shot/shot.h"
#include "scratch_folder.h"
#include "state/app_state.h"
#include "system/system.h"
#include "toolkit/toolkit.h"
#include "ui/hosts.h"
#include "ui/ids.h"
#include "ui/operations.h"
#include "viewport/viewport.h"

namespace fs = std::filesystem;

namespace {

using kestrum::test::expectNear;
using kestrum::test::freshFolderPrefix;
using kestrum::test::positionOf;
using kestrum::test::rotationOf;

// Camera placements read back from the engine agree to this.
constexpr float kPlacementTolerance = 1e-3f;

// A small PNG written through the toolkit-free image module is not needed: the stock covers in
// bin/ are real pictures the cover dialogs can hand back.
std::string stockPicture(const char* name) {
  // Joins the macro KESTRUM_RUN_DIR, "/bin/" and the name, so stockPicture("front.png") is the
  // front.png beside the program.
  return std::string(KESTRUM_RUN_DIR) + "/bin/" + name;
}

// Counts the visible models among table slots 1..20 only. Slot 0 is left out because its
// visibility follows the shadow setting, as BackgroundDecidesTheShadowAtEachFrame shows.
int visibleStyleCount() {
  int visible = 0;
  for (int style = 1; style <= 20; ++style)
    if (iNodeVisible(App.ModelTable[style])) ++visible;
  return visible;
}

// Start-up takes seconds, so the tests share one running program: each begins from a new
// session in it. Tests of start-up itself start the program afresh.
void startFresh(int displayWidth = 1280, int displayHeight = 1024) {
  // A window already open is released first, so a fresh start can run inside the shared process.
  // The ASSERT returns from this helper only, so the calling test goes on after a failed start.
  if (tkWindowIsOpen()) ReleaseApplication();
  std::string error;
  ASSERT_TRUE(InitApplication(&error, displayWidth, displayHeight)) << error;
}

void resumeSession() {
  // 1272 × 992 are the limits of the default 1280 × 1024 display (see DisplayFit). A program left
  // running at another display size, as StartUpFit leaves it, is started again instead of reused.
  if (!tkWindowIsOpen() || App.MaxOutputWidth != 1272 || App.MaxOutputHeight != 992) {
    startFresh();
    return;
  }
  // Events left by the previous test are dropped, and the toolkit's hosts are installed anew in
  // place of any a test replaced.
  tkClearEvents();
  kestrum::installToolkitHosts();
  // HelpWithoutManualDoesNothing and the render test point these folders elsewhere, so each test
  // gets them back.
  App.StartupFolder = std::string(KESTRUM_RUN_DIR) + "/";
  App.ProfileFolder = kestrum::sys::profileFolder();
  NewSession();  // settings, style 3, empty covers, the home view
  // NewSession is not relied on for these: the page, the preset list, the navigation state and the
  // cursor are put back one by one.
  tkSetState(kSidePanel, kPageBoxStyles);
  tkSetState(kPresetList, 0);
  // Matches list index 0, so ApplyCameraPreset treats any later selection as a change.
  App.LastPreset = 0;
  App.FrameHoverFlag = 0;
  App.Tracking = 0;
  App.PollEvents = 0;
  // The cached shape and the container's real cursor are set together. showCursor asks the host
  // only when App.CursorState differs, so a mismatch would leave the real cursor wrong.
  App.CursorState = kCursorCross;
  tkSetCursor(kViewContainer, TkCursor::Cross);
  // The first pass of a test then draws, as it does after start-up (StartsWithItsDefaults expects
  // 1).
  App.RedrawFlag = 1;
}

class Application : public ::testing::Test {
 protected:
  // The hooks are installed after starting or resuming, so boxes and dialogs raised during
  // start-up are not recorded.
  void SetUp() override {
    if (freshStart) {
      startFresh();
    } else {
      resumeSession();
    }
    // Every box answers Ok. A YesNo box answered Ok is not Yes, so SaveSession's replace question
    // counts as declined here.
    tkSetMessageHook([this](const TkMessageRequest& request) {
      messages.push_back(request);
      return TkMessageAnswer::Ok;
    });
    tkSetFileDialogHook([this](const TkFileDialogRequest& request) {
      dialogs.push_back(request);
      return dialogAnswer;
    });
    // startFresh clears nothing, so the queue is emptied here as well, and only the events a test
    // posts get handled.
    tkClearEvents();
  }
  void TearDown() override {
    tkSetMessageHook(nullptr);
    tkSetFileDialogHook(nullptr);
  }

  // StartUpState sets this in its constructor, which runs before SetUp reads it.
  bool freshStart = false;
  // Posts one event and runs one pass of the loop; the pass's answer.
  bool pass(TkEvent event) {
    tkPostEvent(event);
    return MainLoopPass();
  }
  bool menu(int item) { return pass({TkEventKind::Menu, item}); }
  // Control events default to Change, the kind the settings handlers answer.
  bool control(int id, TkControlEvent type = TkControlEvent::Change) {
    return pass({TkEventKind::Control, id, type});
  }

  std::vector<TkMessageRequest> messages;
  std::vector<TkFileDialogRequest> dialogs;
  // Kept for the whole test, so each dialog in a row gets the answer set last.
  std::string dialogAnswer;
};

}  // namespace

// --- Output size fitted to the display ---------------------------------------------------------

struct DisplayCase {
  int displayWidth, displayHeight;
  int maxWidth, maxHeight;
  int width, height;
};

class DisplayFit : public ::testing::TestWithParam<DisplayCase> {};

// Worked: 1024 × 768 gives limits 1016 × 736, 8 and 32 less. The asked height 836 exceeds 736, and
// 736 × 0.96 = 706.56, which the expected width 707 matches.
TEST_P(DisplayFit, LimitsAndOutputSize) {
  const DisplayCase& c = GetParam();
  OutputLimits limits = OutputLimitsForDisplay(c.displayWidth, c.displayHeight);
  EXPECT_EQ(limits.MaxWidth, c.maxWidth);
  EXPECT_EQ(limits.MaxHeight, c.maxHeight);
  OutputSize size = FitOutputSize({800, 836}, limits, 0.96f);
  EXPECT_EQ(size.Width, c.width);
  EXPECT_EQ(size.Height, c.height);
}

// For 600 × 1024 only the width is held (592), while the height 836 stays under 992. For 4 × 20,
// both subtractions fall below zero and the case expects one pixel each way.
INSTANTIATE_TEST_SUITE_P(Displays, DisplayFit,
                         ::testing::Values(DisplayCase{1280, 1024, 1272, 992, 800, 836},
                                           DisplayCase{1024, 768, 1016, 736, 707, 736},
                                           DisplayCase{800, 600, 792, 568, 545, 568},
                                           DisplayCase{600, 1024, 592, 992, 592, 836},
                                           // unknown display: no limit below the renderer's
                                           DisplayCase{0, 0, 16384, 16384, 800, 836},
                                           // absurdly small: still at least one pixel
                                           DisplayCase{4, 20, 1, 1, 1, 1}));

TEST(StartUpFit, FieldsShowTheFittedSize) {
  // Leaves the program running with limits 1016 × 736, so the next resumeSession starts it afresh.
  startFresh(1024, 768);
  EXPECT_EQ(App.MaxOutputWidth, 1016);
  EXPECT_EQ(App.MaxOutputHeight, 736);
  EXPECT_EQ(tkText(kWidthField), "707");
  EXPECT_EQ(tkText(kHeightField), "736");
}

// --- Start-up ------------------------------------------------------------------------------------

class StartUpState : public Application {
 protected:
  StartUpState() { freshStart = true; }
};

TEST_F(StartUpState, StartsWithItsDefaults) {
  EXPECT_EQ(App.StartupFolder, std::string(KESTRUM_RUN_DIR) + "/");
  EXPECT_EQ(App.ProfileFolder, kestrum::sys::profileFolder());
  EXPECT_EQ(App.RedrawFlag, 1) << "the first pass draws once more";
  EXPECT_EQ(App.FrameHoverFlag, 0);
  EXPECT_FLOAT_EQ(App.StartAspect, 0.96f);
  EXPECT_EQ(App.OutputWidth, 800);
  EXPECT_EQ(App.OutputHeight, 836);
  EXPECT_EQ(App.FilterType, 3);
  EXPECT_EQ(App.AntiAlias, 1);
  EXPECT_EQ(App.Shadows, 1);
  EXPECT_EQ(App.Background, 0);
  EXPECT_FLOAT_EQ(App.LightRange, 12.0f);
  EXPECT_EQ(App.AmbientLevel, 80);
  EXPECT_EQ(App.OptimizeTextures, 1);
  EXPECT_EQ(App.ProgressShown, 0);
  EXPECT_FALSE(tkProgressWindowIsOpen());
  // Writing int{...} gives every entry the type int, so the braced list deduces one
  // initializer_list type.
  for (int item : {int{kMenuOptimizeTextures}, int{kMenuFilterAnisotropic}, int{kMenuAntiAlias},
                   int{kMenuShadows}, int{kMenuWhite}})
    EXPECT_TRUE(tkMenuItemChecked(item)) << item;
  EXPECT_FALSE(tkMenuItemChecked(kMenuBlack));
}

TEST_F(StartUpState, ShowsCurvedBoxTurnedWithItsShadow) {
  EXPECT_EQ(App.CurrentStyle, 3);
  EXPECT_EQ(visibleStyleCount(), 1);
  EXPECT_TRUE(iNodeVisible(App.ModelTable[3]));
  EXPECT_EQ(tkState(kFirstStyleButton + 2), 1);
  for (int id = kFirstStyleButton; id <= kLastStyleButton; ++id)
    if (id != kFirstStyleButton + 2) {
      EXPECT_EQ(tkState(id), 0) << id;
    }
  // Slots 0..20 must all be loaded and turned 40 degrees about y at start-up.
  for (int model = 0; model <= 20; ++model) {
    ASSERT_NE(App.ModelTable[model], 0) << "model " << model << " did not load";
    EXPECT_NEAR(rotationOf(App.ModelTable[model]).y, 40.0f, 1e-3f) << model;
  }
  for (int style = 1; style <= 20; ++style) EXPECT_NE(App.ShadowTextures[style], 0) << style;
  for (int slot = 0; slot < kCoverSlotCount; ++slot) EXPECT_NE(App.StockTextures[slot], 0);
  // Shadow textures exist for styles 1..20 only. Slots 0 and 21 stay 0, so the table has at least
  // 22 entries.
  EXPECT_EQ(App.ShadowTextures[0], 0);
  EXPECT_EQ(App.ShadowTextures[21], 0);
  // rfind(prefix, 0) can only match at position 0, so comparing the result with 0 is a starts-with
  // check.
  EXPECT_EQ(tkText(kStyleInfoLabel).rfind("Curved Box - ", 0), 0u) << tkText(kStyleInfoLabel);
  EXPECT_TRUE(tkMenuItemChecked(kMenuFilterAnisotropic));
}

TEST_F(StartUpState, DecodesTheEmbeddedImagesInIndexOrder) {
  ASSERT_EQ(EmbeddedImagePaths().size(), 27u);
  for (int i = 0; i < kEmbeddedImageCount; ++i) {
    int w = 0, h = 0;
    ASSERT_TRUE(tkImageSize(App.EmbeddedImages[i], &w, &h)) << EmbeddedImagePaths()[i];
    // Indexes 0..5 are 24 × 24, 6..25 are 50 × 50, and 26, the last of 27, is 385 × 34.
    int expectedW = i < 6 ? 24 : i < 26 ? 50 : 385;
    int expectedH = i < 6 ? 24 : i < 26 ? 50 : 34;
    EXPECT_EQ(w, expectedW) << i;
    EXPECT_EQ(h, expectedH) << i;
  }
}

TEST_F(StartUpState, StatusBarNamesTheRendererInUse) {
  EXPECT_FALSE(tkStatusBarTextOf(0).empty());
  const std::string renderer = tkStatusBarTextOf(1);
  // Field 0 only needs some text. The renderer line depends on the driver the machine gave, so
  // each driver has its own expected text.
  switch (tkEngineViewDriver()) {
    case kTkDriverOpenGL:
      EXPECT_EQ(renderer, "Using OpenGL");
      break;
    case kTkDriverSoftware:
      EXPECT_EQ(renderer, "Using Software Renderer");
      break;
    default:
      EXPECT_EQ(renderer, "Using Fallback Renderer");
      break;
  }
  EXPECT_EQ(tkCursorOf(kViewContainer), TkCursor::Cross);
}

// --- Window layout
// ---------------------------------------------------------------------------------

struct ControlCase {
  int id;
  TkControlKind kind;
  int x, y, w, h;
  const char* text;  // nullptr: not checked
};

constexpr ControlCase kLayout[] = {
    {kToolbarFrame, TkControlKind::GroupBox, 5, 0, 710, 50, ""},
    {kToolNew, TkControlKind::ImageButton, 10, 10, 35, 35, nullptr},
    {kToolSave, TkControlKind::ImageButton, 80, 10, 35, 35, nullptr},
    {kToolHelp, TkControlKind::ImageButton, 195, 10, 35, 35, nullptr},
    {kPreviewFrame, TkControlKind::GroupBox, 5, 55, 345, 370, "Preview"},
    {kViewContainer, TkControlKind::Container, 10, 70, 335, 350, nullptr},
    {kPresetList, TkControlKind::ComboBox, 10, 430, 165, 20, "<Camera Default>"},
    {kSetCameraButton, TkControlKind::Button, 180, 430, 85, 20, "Set Camera"},
    {kRenderButton, TkControlKind::Button, 265, 430, 85, 20, "Render Image"},
    {kSidePanel, TkControlKind::TabPanel, 355, 55, 360, 395, "Box Styles"},
    {kFirstStyleButton, TkControlKind::ImageButton, 13, 8, 65, 65, nullptr},
    {kLastStyleButton, TkControlKind::ImageButton, 273, 203, 65, 65, nullptr},
    {kStyleFrame, TkControlKind::Frame, 3, 272, 346, 92, nullptr},
    {kStyleInfoLabel, TkControlKind::Label, 11, 288, 330, 68, nullptr},
    {kFrontLabel, TkControlKind::Label, 3, 8, 75, 15, "Front"},
    {kTopField, TkControlKind::TextField, 3, 103, 300, 20, ""},
    {kBottomButton, TkControlKind::Button, 303, 223, 45, 20, ">>"},
    {kOptimizeCheck, TkControlKind::CheckBox, 8, 247, 220, 20, "Optimize Non-Power2 Textures"},
    {kClearButton, TkControlKind::Button, 198, 338, 75, 25, "Clear"},
    {kReloadAllButton, TkControlKind::Button, 273, 338, 75, 25, "Reload All"},
    {kOutputGroup, TkControlKind::GroupBox, 3, 3, 346, 65, "Output Image"},
    {kOutputPathField, TkControlKind::TextField, 8, 18, 300, 20, ""},
    {kWidthField, TkControlKind::TextField, 43, 43, 40, 20, "800"},
    {kHeightField, TkControlKind::TextField, 128, 43, 40, 20, "836"},
    {kFilterList, TkControlKind::ComboBox, 63, 88, 285, 20, "Anisotropic (high quality)"},
    {kAntiAliasCheck, TkControlKind::CheckBox, 8, 114, 220, 20,
     "Enable Anti-Aliasing (final render)"},
    {kWhiteRadio, TkControlKind::RadioButton, 8, 159, 110, 20, "White Background"},
    {kBlackRadio, TkControlKind::RadioButton, 133, 159, 110, 20, "Black Background"},
    {kAmbientLabel, TkControlKind::Label, 8, 188, 65, 15, "Ambient Light"},
    {kRangeScroll, TkControlKind::ScrollBar, 8, 298, 340, 20, nullptr},
    {kDefaultsButton, TkControlKind::Button, 208, 338, 140, 25, "Defaults"}};

TEST_F(Application, ControlsStandWhereTheyBelong) {
  for (const ControlCase& c : kLayout) {
    SCOPED_TRACE(testing::Message() << "control " << c.id);
    // ASSERT stops a missing control before its rectangle is read. SCOPED_TRACE puts its id into
    // every failure below.
    ASSERT_TRUE(tkControlExists(c.id));
    EXPECT_EQ(tkControlKind(c.id), c.kind);
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(tkControlRect(c.id, &x, &y, &w, &h));
    // Comparing vectors prints all four numbers in one failure message, instead of one failure per
    // number.
    EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{c.x, c.y, c.w, c.h}));
    if (c.text) {
      EXPECT_EQ(tkText(c.id), c.text);
    }
  }
}

TEST_F(Application, EveryIdOfTheWindowExists) {
  // Ids 0..82 exist except the six listed, and menu items 0..20 except 5 and 18. MenuDispatch
  // checks that items 5 and 18 change nothing.
  for (int id = 0; id <= 82; ++id) {
    bool unused = id == 23 || id == 24 || id == 28 || id == 33 || id == 76 || id == 77;
    EXPECT_EQ(tkControlExists(id), !unused) << "control " << id;
  }
  for (int item = 0; item <= 20; ++item)
    EXPECT_EQ(tkMenuItemExists(item), item != 5 && item != 18) << "menu item " << item;
}

TEST_F(Application, InitialStatesFollowTheSettings) {
  EXPECT_EQ(tkState(kOptimizeCheck), 1);
  EXPECT_EQ(tkState(kFilterList), 3);
  EXPECT_EQ(tkState(kAntiAliasCheck), 1);
  EXPECT_EQ(tkState(kShadowsCheck), 1);
  EXPECT_EQ(tkState(kWhiteRadio), 1);
  EXPECT_EQ(tkState(kBlackRadio), 0);
  EXPECT_EQ(tkState(kAngleScroll), 0);
  EXPECT_EQ(tkState(kRangeScroll), 12);
  EXPECT_EQ(tkState(kAmbientScroll), 80);
  EXPECT_EQ(tkItemCount(kPresetList), 10);
  EXPECT_EQ(tkItemText(kPresetList, 9), "Bottom Right");
  EXPECT_EQ(tkItemCount(kFilterList), 4);
  // Scroll bars stop one short of their maximum.
  for (auto [id, last] :
       {std::pair{kAngleScroll, 359}, {kRangeScroll, 19}, {kAmbientScroll, 254}}) {
    tkSetState(id, last + 1);
    EXPECT_EQ(tkState(id), last) << id;
  }
  EXPECT_EQ(tkWindowTitle(), "Tallowmere Kestrum v1.0");
}

TEST_F(Application, TooltipsCarryTitleAndText) {
  struct Tip {
    int id;
    const char* title;
    const char* text;
  };
  // Only substrings are checked, so the rest of each tooltip can change freely.
  for (Tip tip : {Tip{kToolNew, "New Session", "begin a new session from scratch."},
                  Tip{kToolReload, "Reload Textures", "recent edits in an external program."},
                  Tip{kOptimizeCheck, "What is this?", "cause slower loading times."},
                  Tip{kFirstStyleButton + 2, "Curved Box", "modern-style box"},
                  Tip{kLastStyleButton, "Disc", "Single disc without box."}}) {
    std::string shown = tkToolTip(tip.id);
    EXPECT_THAT(shown, testing::HasSubstr(tip.title)) << tip.id;
    EXPECT_THAT(shown, testing::HasSubstr(tip.text)) << tip.id;
  }
}

// --- Menu dispatch
// ---------------------------------------------------------------------------------

struct MenuCase {
  const char* name;
  int item;
  std::function<void()> arrange;
  std::function<void()> check;
};

class MenuDispatch : public Application, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(MenuDispatch, ItemActsOnTheSettings) {
  const MenuCase& c = GetParam();
  // Setting FrameHoverFlag first shows that the menu event clears it before the item's own effect
  // is checked.
  if (c.arrange) c.arrange();
  App.FrameHoverFlag = 1;
  EXPECT_TRUE(menu(c.item));
  EXPECT_EQ(App.FrameHoverFlag, 0) << "a menu event clears the frame-hover flag";
  c.check();
}

INSTANTIATE_TEST_SUITE_P(
    Items, MenuDispatch,
    ::testing::Values(
        MenuCase{"BoxStylesPage", kMenuBoxStyles, [] { tkSetState(kSidePanel, 2); },
                 [] { EXPECT_EQ(tkState(kSidePanel), 0); }},
        MenuCase{"CoverArtPage", kMenuCoverArt, nullptr, [] { EXPECT_EQ(tkState(kSidePanel), 1); }},
        MenuCase{"RenderSettingsPage", kMenuRenderSettings, [] { tkSetState(kSidePanel, 1); },
                 [] { EXPECT_EQ(tkState(kSidePanel), 2); }},
        MenuCase{"OptimizeToggles", kMenuOptimizeTextures, nullptr,
                 [] {
                   // The resumed session has 1. OnOptimizeMenu writes the opposite of the item's
                   // mark, so one event gives 0, and the check box follows.
                   EXPECT_EQ(App.OptimizeTextures, 0);
                   EXPECT_EQ(tkState(kOptimizeCheck), 0);
                 }},
        MenuCase{"FilterNone", kMenuFilterNone, nullptr,
                 [] {
                   // The list index is the item minus kMenuFilterNone, so None is 0.
                   // SyncSettingsControls leaves only this filter marked.
                   EXPECT_EQ(App.FilterType, 0);
                   EXPECT_TRUE(tkMenuItemChecked(kMenuFilterNone));
                   EXPECT_FALSE(tkMenuItemChecked(kMenuFilterAnisotropic));
                   EXPECT_EQ(tkState(kFilterList), 0);
                 }},
        MenuCase{"FilterBilinear", kMenuFilterBilinear, nullptr,
                 [] { EXPECT_EQ(App.FilterType, 1); }},
        MenuCase{"FilterTrilinear", kMenuFilterTrilinear, nullptr,
                 [] { EXPECT_EQ(App.FilterType, 2); }},
        MenuCase{"FilterAnisotropic", kMenuFilterAnisotropic, [] { App.FilterType = 0; },
                 [] { EXPECT_EQ(App.FilterType, 3); }},
        MenuCase{"AntiAliasToggles", kMenuAntiAlias, nullptr,
                 [] {
                   EXPECT_EQ(App.AntiAlias, 0);
                   EXPECT_EQ(tkState(kAntiAliasCheck), 0);
                 }},
        MenuCase{"ShadowsToggle", kMenuShadows, nullptr,
                 [] {
                   EXPECT_EQ(App.Shadows, 0);
                   EXPECT_FALSE(tkMenuItemChecked(kMenuShadows));
                 }},
        MenuCase{"StudioLightingToggles", kMenuStudioLighting, nullptr,
                 [] {
                   // Studio lighting starts off, so one event turns it on in App, the menu and the
                   // engine.
                   EXPECT_EQ(App.StudioLook, 1);
                   EXPECT_TRUE(tkMenuItemChecked(kMenuStudioLighting));
                   EXPECT_TRUE(iStudioLookOn());
                 }},
        MenuCase{"Black", kMenuBlack, nullptr,
                 [] {
                   EXPECT_EQ(App.Background, 1);
                   EXPECT_EQ(tkState(kBlackRadio), 1);
                 }},
        MenuCase{"White", kMenuWhite, [] { App.Background = 1; },
                 [] { EXPECT_EQ(App.Background, 0); }},
        MenuCase{"NewResets", kMenuNew,
                 [] {
                   // Three things NewSession puts back: background, light angle and style.
                   App.Background = 1;
                   App.LightAngle = 90;
                   SelectBoxStyle(7);
                 },
                 [] {
                   EXPECT_EQ(App.Background, 0);
                   EXPECT_EQ(App.LightAngle, 0);
                   EXPECT_EQ(App.CurrentStyle, 3);
                 }},
        MenuCase{"UnusedItemFive", 5, nullptr,
                 [] {
                   EXPECT_EQ(App.CurrentStyle, 3);
                   EXPECT_EQ(tkState(kSidePanel), 0);
                 }},
        MenuCase{"UnusedItemEighteen", 18, nullptr, [] { EXPECT_EQ(App.Shadows, 1); }}),
    [](const ::testing::TestParamInfo<MenuCase>& param) { return std::string(param.param.name); });

TEST_F(Application, AboutShowsNameBlankLineAndNotice) {
  EXPECT_TRUE(menu(kMenuAbout));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].title, "About");
  EXPECT_EQ(messages[0].buttons, TkMessageButtons::Ok);
  // The text must begin with the name line and then a line holding a single space.
  EXPECT_EQ(messages[0].text.rfind("Tallowmere Kestrum v1.0\n \n", 0), 0u) << messages[0].text;
  EXPECT_GT(messages[0].text.size(), std::string("Tallowmere Kestrum v1.0\n \n").size());
  // The third part: the maker's notice, then the project's web address.
  std::string third = messages[0].text.substr(std::string("Tallowmere Kestrum v1.0\n \n").size());
  size_t newline = third.find('\n');
  ASSERT_NE(newline, std::string::npos) << third;
  EXPECT_EQ(third.substr(0, newline), "\u00A9 2026 The Kestrum developers, MIT licence");
  EXPECT_EQ(third.substr(newline + 1), "https://github.com/kestrum/kestrum");
}

TEST_F(Application, HelpWithoutManualDoesNothing) {
  // A new empty folder as the start-up folder, so no manual is found, and neither the menu nor the
  // toolbar may raise a box.
  App.StartupFolder = freshFolderPrefix("no_manual");
  EXPECT_TRUE(menu(kMenuHelp));
  EXPECT_TRUE(control(kToolHelp));
  EXPECT_TRUE(messages.empty());
}

TEST_F(Application, SaveAndOpenThroughMenuAndToolbar) {
  std::string folder = freshFolderPrefix("sessions");
  dialogAnswer = folder + "first.ksm";
  SelectBoxStyle(5);
  // SessionPath is empty after NewSession, so SaveSession asks for a name. The answer already ends
  // in .ksm, so no replace question follows.
  EXPECT_TRUE(control(kToolSave));  // no name yet: asks for one
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].kind, TkFileDialogKind::Save);
  EXPECT_TRUE(fs::exists(dialogAnswer));
  EXPECT_TRUE(menu(kMenuSave));  // has a name now: asks nothing
  EXPECT_EQ(dialogs.size(), 1u);
  dialogAnswer = folder + "second.ksm";
  EXPECT_TRUE(menu(kMenuSaveAs));  // always asks
  EXPECT_EQ(dialogs.size(), 2u);
  EXPECT_TRUE(fs::exists(dialogAnswer));

  // Style 9 is chosen before each Open, so style 5 afterwards can only come from the file.
  SelectBoxStyle(9);
  dialogAnswer = folder + "first.ksm";
  EXPECT_TRUE(menu(kMenuOpen));
  EXPECT_EQ(App.CurrentStyle, 5);
  SelectBoxStyle(9);
  EXPECT_TRUE(control(kToolOpen));
  EXPECT_EQ(App.CurrentStyle, 5);
  EXPECT_EQ(dialogs.back().kind, TkFileDialogKind::Open);
}

// --- Control dispatch
// ------------------------------------------------------------------------------

TEST_F(Application, StyleButtonsSelectTheirStyle) {
  // A button's id minus 54 is its style. StartUpState expects kFirstStyleButton + 2 pressed for
  // style 3, so kFirstStyleButton is 55 and kLastStyleButton, style 20, is 74.
  for (int id = kFirstStyleButton; id <= kLastStyleButton; ++id) {
    App.RedrawFlag = 0;
    ASSERT_TRUE(control(id));
    EXPECT_EQ(App.CurrentStyle, id - 54);
    EXPECT_EQ(visibleStyleCount(), 1);
    EXPECT_TRUE(iNodeVisible(App.ModelTable[id - 54]));
    EXPECT_EQ(tkState(id), 1);
    EXPECT_EQ(App.RedrawFlag, 1);
  }
}

TEST_F(Application, CoverButtonsFillTheirSlots) {
  struct Row {
    int button;
    int slot;
    int field;
    const char* picture;
  };
  // The pictures are any stock files. What is checked is that each button's slot, texture and
  // field take the path it was given.
  const Row rows[] = {{kFrontButton, kSlotFront, kFrontField, "back.png"},
                      {kLeftButton, kSlotLeft, kLeftField, "top.png"},
                      {kTopButton, kSlotTop, kTopField, "front.png"},
                      {kBackButton, kSlotBack, kBackField, "left.png"},
                      {kRightButton, kSlotRight, kRightField, "bottom.png"},
                      {kBottomButton, kSlotBottom, kBottomField, "right.png"}};
  for (const Row& row : rows) {
    dialogAnswer = stockPicture(row.picture);
    ASSERT_TRUE(control(row.button));
    EXPECT_EQ(App.Covers[row.slot].Path, dialogAnswer) << row.button;
    EXPECT_NE(App.Covers[row.slot].Texture, 0) << row.button;
    EXPECT_EQ(tkText(row.field), dialogAnswer) << row.button;
  }
  // Clear empties the path and the texture of all six slots.
  EXPECT_TRUE(control(kClearButton));
  for (const Row& row : rows) {
    EXPECT_TRUE(App.Covers[row.slot].Path.empty());
    EXPECT_EQ(App.Covers[row.slot].Texture, 0);
  }
}

TEST_F(Application, SettingsControlsSetTheRecordAndTheRig) {
  // Each setting is changed as the user changes it: the control's state first, then its event,
  // because the handlers read the control through tkState and not the event.
  tkSetState(kShadowsCheck, 0);
  control(kShadowsCheck);
  EXPECT_EQ(App.Shadows, 0);
  tkSetState(kAntiAliasCheck, 0);
  control(kAntiAliasCheck);
  EXPECT_EQ(App.AntiAlias, 0);
  tkSetState(kOptimizeCheck, 0);
  control(kOptimizeCheck);
  EXPECT_EQ(App.OptimizeTextures, 0);
  tkSetState(kBlackRadio, 1);
  control(kBlackRadio);
  EXPECT_EQ(App.Background, 1);
  tkSetState(kWhiteRadio, 1);
  control(kWhiteRadio);
  EXPECT_EQ(App.Background, 0);
  tkSetState(kFilterList, 1);
  control(kFilterList);
  EXPECT_EQ(App.FilterType, 1);
  // SyncSettingsControls marks the menu twin of list index 1.
  EXPECT_TRUE(tkMenuItemChecked(kMenuFilterBilinear));

  tkSetState(kAngleScroll, 90);
  control(kAngleScroll);
  EXPECT_EQ(App.LightAngle, 90);
  // ApplyLightAngle turns the light pivot about y only, so the pivot's y shows the angle.
  EXPECT_NEAR(rotationOf(App.LightPivot).y, 90.0f, 1e-3f);
  tkSetState(kRangeScroll, 17);
  control(kRangeScroll);
  EXPECT_FLOAT_EQ(App.LightRange, 17.0f);
  tkSetState(kAmbientScroll, 200);
  control(kAmbientScroll);
  EXPECT_EQ(App.AmbientLevel, 200);

  // Defaults puts back the light, ambient and filter settings. showOutputAndLightControls moves
  // the angle bar back to 0.
  control(kDefaultsButton);
  EXPECT_EQ(App.LightAngle, 0);
  EXPECT_FLOAT_EQ(App.LightRange, 12.0f);
  EXPECT_EQ(App.AmbientLevel, 80);
  EXPECT_EQ(App.FilterType, 3);
  EXPECT_EQ(tkState(kAngleScroll), 0);
}

TEST_F(Application, SizeFieldsAreHeldToTheDisplay) {
  // 1272 and 992 are this display's limits. Both a lost focus and a change hold the text to them,
  // through ClampOutputSize.
  tkSetText(kWidthField, "5000");
  control(kWidthField, TkControlEvent::LostFocus);
  EXPECT_EQ(tkText(kWidthField), "1272");
  tkSetText(kHeightField, "5000");
  control(kHeightField);
  EXPECT_EQ(tkText(kHeightField), "992");
}

TEST_F(Application, OutputButtonAsksForTheImageFile) {
  dialogAnswer = freshFolderPrefix("output") + "shot.png";
  // ChooseOutputImage sets both App.OutputPath and the field from the dialog's answer.
  control(kOutputPathButton);
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].kind, TkFileDialogKind::Save);
  EXPECT_EQ(App.OutputPath, dialogAnswer);
  EXPECT_EQ(tkText(kOutputPathField), dialogAnswer);
}

TEST_F(Application, BothRenderButtonsHandTheSceneToTheRenderer) {
  // A stand-in renderer in a start-up folder of its own records each hand-off it was given.
  std::string startup = freshFolderPrefix("render_startup");
  std::string profile = freshFolderPrefix("render_profile");
  {
    // A shell script named kilnshot in the test's start-up folder. Each run appends the hand-off
    // file's bytes to handed.bin and a line to runs.txt, and creates the output image.
    std::ofstream script(startup + "kilnshot");
    script << "#!/bin/sh\ncat '" << profile << "kestrum.tmp' >> '" << startup
           << "handed.bin' && echo x >> '" << startup << "runs.txt' && : > '" << startup
           << "shot.png'\n";
  }
  // owner_all makes the script executable by its owner and drops every group and other permission.
  fs::permissions(startup + "kilnshot", fs::perms::owner_all);
  App.StartupFolder = startup;
  App.ProfileFolder = profile;
  dialogAnswer = startup + "shot.png";
  EXPECT_TRUE(control(kOutputPathButton));
  for (int id : {kToolRender, kRenderButton}) EXPECT_TRUE(control(id));
  std::ifstream runs(startup + "runs.txt");
  std::string line;
  int count = 0;
  while (std::getline(runs, line)) ++count;
  // One line per run: the toolbar button and the Render Image button each ran the program once.
  EXPECT_EQ(count, 2);
  EXPECT_GT(fs::file_size(startup + "handed.bin"), 0u);
  // Both runs handed over a non-empty file, and none is left behind. Each run ends in one
  // Information box.
  EXPECT_FALSE(fs::exists(profile + "kestrum.tmp")) << "the hand-off file is removed after";
  ASSERT_EQ(messages.size(), 2u);
  for (const TkMessageRequest& box : messages) EXPECT_EQ(box.title, "Information");
}

TEST_F(Application, ViewContainerGivesFocusToThePanelOnlyWhenItLosesIt) {
  App.RedrawFlag = 0;
  // A plain event on the view asks for no redraw and changes nothing.
  EXPECT_TRUE(control(kViewContainer));  // a click on the view: nothing
  EXPECT_EQ(App.RedrawFlag, 0);
  EXPECT_EQ(App.CurrentStyle, 3);
  // Focus is put elsewhere first, so the lost-focus event has focus to move into the side panel.
  tkSetFocus(kWidthField);
  EXPECT_TRUE(control(kViewContainer, TkControlEvent::LostFocus));
  // The window is not active offscreen: the panel is where the focus goes once it is.
  EXPECT_TRUE(tkFocusWithin(kSidePanel));
}

TEST_F(Application, UnlistedControlsDoNothing) {
  for (int id :
       {int{kSidePanel}, int{kOutputPathField}, int{kFrontField}, int{kBottomField}, 83, 200}) {
    App.RedrawFlag = 0;
    App.FrameHoverFlag = 1;
    EXPECT_TRUE(control(id));
    EXPECT_EQ(App.RedrawFlag, 0) << id;
    EXPECT_EQ(App.FrameHoverFlag, 0) << "any control event clears the frame-hover flag";
  }
  EXPECT_EQ(App.CurrentStyle, 3);
}

// --- Camera presets
// --------------------------------------------------------------------------------

TEST_F(Application, PresetListAndSetCameraPlaceTheView) {
  for (int index = 1; index < 10; ++index) {
    // Each preset must undo this zoom: the camera goes home, and the pivot takes the table's
    // angles.
    iMoveNode(App.Camera, 0, 0, 0.5f);  // some zoom that a preset undoes
    tkSetState(kPresetList, index);
    ASSERT_TRUE(control(kPresetList));
    const CameraPreset& preset = CameraPresetTable[index];
    expectNear(rotationOf(App.CameraPivot), {preset.X, preset.Y, 0}, kPlacementTolerance);
    expectNear(positionOf(App.Camera), kCameraHomePosition, kPlacementTolerance);
    EXPECT_EQ(App.LastPreset, index);
  }
  // Choosing the entry already chosen changes nothing; Set Camera applies it again.
  iMoveNode(App.Camera, 0, 0, 0.5f);
  EngineVec3 zoomed = positionOf(App.Camera);
  control(kPresetList);
  expectNear(positionOf(App.Camera), zoomed, kPlacementTolerance);
  control(kSetCameraButton);
  expectNear(positionOf(App.Camera), kCameraHomePosition, kPlacementTolerance);
  expectNear(rotationOf(App.CameraPivot), {-35, 0, 0}, kPlacementTolerance);
}

// --- Ending the loop
// ---------------------------------------------------------------------------------

TEST_F(Application, ExitEndsAtOnceAndLeavesLaterEventsUnhandled) {
  tkPostEvent({TkEventKind::Menu, kMenuExit});
  // Would select style 13 if it were handled. The pass ends on Exit, leaving it in the queue and
  // the style at 3.
  tkPostEvent({TkEventKind::Control, kFirstStyleButton + 10});
  EXPECT_FALSE(MainLoopPass());
  EXPECT_EQ(tkPendingEventCount(), 1u);
  EXPECT_EQ(App.CurrentStyle, 3);
}

TEST_F(Application, CloseEndsAfterItsPass) {
  App.RedrawFlag = 1;
  int frames = tkEngineViewFrameCount();
  // Close ends the loop only after its pass has drawn, so the redraw flag is spent and a frame
  // added, and the window stays open for ShutDown.
  EXPECT_FALSE(pass({TkEventKind::Close}));
  EXPECT_EQ(App.RedrawFlag, 0) << "the pass of the close event still draws";
  EXPECT_GT(tkEngineViewFrameCount(), frames);
  EXPECT_TRUE(tkWindowIsOpen());
}

// The loop ends into ShutDown, which ends the process with status 0 and asks nothing.
TEST(ShutDown, ExitAndCloseEndTheProcessWithStatusZero) {
  // The threadsafe style runs the death test in a newly started process, so the child makes its
  // own program through startFresh.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (TkEvent last : {TkEvent{TkEventKind::Menu, kMenuExit}, TkEvent{TkEventKind::Close}}) {
    EXPECT_EXIT(
        {
          startFresh();
          tkSetMessageHook([](const TkMessageRequest&) {
            std::fprintf(stderr, "asked something\n");
            return TkMessageAnswer::Cancel;
          });
          tkPostEvent({TkEventKind::Menu, kMenuBlack});
          tkPostEvent(last);
          MainLoop();
          if (App.Background != 1) std::_Exit(3);
          ShutDown();
        },
        ::testing::ExitedWithCode(0), ::testing::Not(::testing::HasSubstr("asked something")));
  }
}

TEST_F(Application, OtherEventsKeepTheLoopGoing) {
  // Plain input, a frame hover, and menu and control ids with no handler each keep the loop going.
  for (TkEvent event : {TkEvent{TkEventKind::Input}, TkEvent{TkEventKind::FrameHover},
                        TkEvent{TkEventKind::Menu, 99}, TkEvent{TkEventKind::Control, 99}})
    EXPECT_TRUE(pass(event));
}

// --- Frame hover
// -----------------------------------------------------------------------------------

TEST_F(Application, FrameHoverHoldsRedrawsUntilAMenuOrControlEvent) {
  // Start-up left RedrawFlag at 1, so this pass draws and clears it.
  EXPECT_TRUE(pass({TkEventKind::Input}));  // the first pass draws what start-up asked for
  EXPECT_EQ(App.RedrawFlag, 0);
  EXPECT_TRUE(pass({TkEventKind::FrameHover}));
  EXPECT_EQ(App.FrameHoverFlag, 1);

  App.RedrawFlag = 1;
  int frames = tkEngineViewFrameCount();
  EXPECT_TRUE(pass({TkEventKind::Input}));
  // While the flag is set the pass draws nothing, and RedrawFlag stays 1 for later.
  EXPECT_EQ(tkEngineViewFrameCount(), frames) << "no redraw while the flag is set";
  EXPECT_EQ(App.RedrawFlag, 1);
  EXPECT_EQ(App.FrameHoverFlag, 1) << "plain input does not clear it";

  EXPECT_TRUE(menu(kMenuCoverArt));
  EXPECT_EQ(App.FrameHoverFlag, 0);
  // The draw check comes before the event in a pass, so the pass that clears the flag draws
  // nothing. The next pass draws.
  EXPECT_EQ(tkEngineViewFrameCount(), frames) << "the draw test comes before the event";
  EXPECT_TRUE(pass({TkEventKind::Input}));
  EXPECT_GT(tkEngineViewFrameCount(), frames);
  EXPECT_EQ(App.RedrawFlag, 0);
}

// --- Mouse navigation through the loop
// ------------------------------------------------------------

namespace {

// Stands in for the pointer and buttons over the real window.
struct FakePointer : ViewportHost {
  // Starts outside the window, as pointerPosition reports it, with no button held.
  int x = -1, y = -1, buttons = 0;
  void pointerPosition(int* px, int* py) override {
    *px = x;
    *py = y;
  }
  int mouseButtons() override { return buttons; }
  void setViewCursor(ViewCursor cursor) override {
    // Cursor, view state and preset choice pass on to the toolkit's host, so tkCursorOf and the
    // preset list still show them.
    kestrum::toolkitViewportHost().setViewCursor(cursor);
  }
  void enableView(bool on) override { kestrum::toolkitViewportHost().enableView(on); }
  void activateMainWindow() override {}
  int presetSelection() override { return kestrum::toolkitViewportHost().presetSelection(); }
  void moveTo(int cx, int cy) {
    x = cx;
    y = cy;
    // The view container stands at (10, 70), so the engine sees (140, 130) for the window's (150,
    // 200).
    iSetMousePosition(cx - 10, cy - 70);  // the engine sees the pointer relative to the view
  }
};

struct DragCase {
  const char* name;
  int buttons;
  int dx, dy;
  EngineVec3 pivot;  // rotation after the drag
  float zoom;        // distance the camera moved along its own z axis
  TkCursor cursor;   // while dragging
};

}  // namespace

class Drag : public Application, public ::testing::WithParamInterface<DragCase> {
 protected:
  void SetUp() override {
    Application::SetUp();
    // Installed after Application::SetUp, because resumeSession installs the toolkit's hosts and
    // would otherwise replace this one.
    kestrum::setViewportHost(&pointer);
  }
  void TearDown() override {
    // Removed before the fixture and its pointer member are destroyed, so no host is left pointing
    // at them.
    kestrum::setViewportHost(nullptr);
    Application::TearDown();
  }
  FakePointer pointer;
};

TEST_P(Drag, TurnsOrZoomsByThePointersMotion) {
  const DragCase& c = GetParam();
  EngineVec3 home = positionOf(App.Camera);
  pointer.moveTo(150, 200);
  pointer.buttons = c.buttons;
  int frames = tkEngineViewFrameCount();
  // This pass seeds the last position with the button already held, so the step is zero and
  // App.PollEvents is 1.
  ASSERT_TRUE(pass({TkEventKind::Input}));  // the press: tracking starts, nothing turns
  EXPECT_EQ(App.Tracking, 1);
  EXPECT_EQ(App.PollEvents, 1);
  expectNear(rotationOf(App.CameraPivot), {0, 0, 0}, kPlacementTolerance);
  pointer.moveTo(150 + c.dx, 200 + c.dy);
  ASSERT_TRUE(MainLoopPass());  // polling: no event needed
  EXPECT_EQ(tkCursorOf(kViewContainer), c.cursor);
  pointer.buttons = 0;
  ASSERT_TRUE(MainLoopPass());
  EXPECT_EQ(App.Tracking, 0);
  EXPECT_EQ(tkCursorOf(kViewContainer), TkCursor::Cross);
  // The passes with tracking on each set RedrawFlag, so the drag adds at least two frames.
  EXPECT_GE(tkEngineViewFrameCount(), frames + 2) << "each step of a drag is drawn";

  expectNear(rotationOf(App.CameraPivot), c.pivot, kPlacementTolerance);
  EngineVec3 now = positionOf(App.Camera);
  // The camera looks down by 35 degrees: its own z axis is (0, -sin 35, cos 35) under the pivot.
  const float s = std::sin(35.0f * 3.14159265f / 180.0f),
              co = std::cos(35.0f * 3.14159265f / 180.0f);
  // Worked: a zoom of 0.25 lowers y by 0.25 × sin 35 ≈ 0.143 and raises z by 0.25 × cos 35 ≈
  // 0.205.
  expectNear(now, {home.x, home.y - c.zoom * s, home.z + c.zoom * co}, kPlacementTolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, Drag,
    ::testing::Values(
        DragCase{"PrimaryDown", kPrimaryButton, 0, 10, {5, 0, 0}, 0, TkCursor::SizeAll},
        DragCase{"PrimaryRight", kPrimaryButton, 10, 0, {0, 10, 0}, 0, TkCursor::SizeAll},
        DragCase{"SecondaryDown", kSecondaryButton, 0, 10, {0, 0, 0}, 0.25f, TkCursor::SizeVer},
        DragCase{"SecondaryRight", kSecondaryButton, 10, 0, {0, 0, 0}, 0, TkCursor::SizeVer},
        DragCase{
            "BothTurn", kPrimaryButton | kSecondaryButton, 0, 10, {5, 0, 0}, 0, TkCursor::SizeAll}),
    [](const ::testing::TestParamInfo<DragCase>& param) { return std::string(param.param.name); });

TEST_F(Drag, AfterFrameHoverAPressOnlyClearsTheFlag) {
  pass({TkEventKind::FrameHover});
  ASSERT_EQ(App.FrameHoverFlag, 1);
  pointer.moveTo(150, 200);
  // Over the view with the flag set and no button held, NavigateView only clears App.PollEvents.
  pass({TkEventKind::Input});
  EXPECT_EQ(App.PollEvents, 0) << "the view does not react while the flag is set";
  pointer.buttons = kPrimaryButton;
  pass({TkEventKind::Input});
  EXPECT_EQ(App.FrameHoverFlag, 0);
  EXPECT_EQ(App.Tracking, 0) << "that pass only clears the flag";
  pointer.moveTo(150, 220);
  // Tracking is still 0, so this pass seeds the position at 220. The earlier motion from 200 is
  // lost, and only the 10 pixels to 230 turn the pivot 5 degrees.
  MainLoopPass();  // tracking starts here, from the pointer's position now
  pointer.moveTo(150, 230);
  MainLoopPass();
  expectNear(rotationOf(App.CameraPivot), {5, 0, 0}, kPlacementTolerance);
}

// --- Drawing
// -----------------------------------------------------------------------------------------

TEST_F(Application, BackgroundDecidesTheShadowAtEachFrame) {
  App.Background = 1;
  App.Shadows = 1;
  DrawFrame();
  // The shadow model, slot 0, shows only with a white background and shadows 1, and DrawFrame
  // decides this anew each frame.
  EXPECT_FALSE(iNodeVisible(App.ModelTable[0]));
  App.Background = 0;
  DrawFrame();
  EXPECT_TRUE(iNodeVisible(App.ModelTable[0]));
  App.Shadows = 0;
  DrawFrame();
  EXPECT_FALSE(iNodeVisible(App.ModelTable[0]));
}

TEST_F(Application, PreviewShowsTheModel) {
  if (tkEngineViewDriver() == kTkDriverFallback) GTEST_SKIP() << "no 3D renderer here";
  DrawFrame();
  int w = 0, h = 0;
  std::vector<uint8_t> rgba = tkGrabEngineView(&w, &h);
  // The grabbed view has the view container's size, 335 × 350.
  ASSERT_EQ(w, 335);
  ASSERT_EQ(h, 350);
  // The box fills the middle of the view; the corners show the white background.
  auto at = [&](int x, int y) { return rgba.data() + (size_t(y) * w + x) * 4; };
  // The top-left corner's red channel at 255 shows the white background.
  EXPECT_EQ(at(2, 2)[0], 255);
  int coloured = 0;
  for (int y = h / 4; y < 3 * h / 4; ++y)
    for (int x = w / 4; x < 3 * w / 4; ++x) {
      const uint8_t* p = at(x, y);
      // A pixel counts when any channel is below 200. The middle half is 168 × 175 pixels, and
      // more than 167 × 175 / 4 = 7306 of them must count.
      if (p[0] < 200 || p[1] < 200 || p[2] < 200) ++coloured;
    }
  EXPECT_GT(coloured, (w / 2) * (h / 2) / 4) << "the middle of the view is mostly background";
}
