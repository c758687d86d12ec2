/*
 * Tests how the scene loads box models and pictures, shows one style at a time, binds cover
 * textures, sets filter flags, prepares frames, applies saved sessions and builds sized models
 * from product dimensions. The Scene fixture writes one run folder per suite: a shadow model,
 * twenty tiny style models whose materials name the covers from fixtureNames, and small stock,
 * shadow and extra pictures. Before each test it changes into that folder, resets the engine and
 * the global App, and loads the models and the stock and shadow textures. Every check then reads
 * the same global App and engine, so the order inside SetUp matters. The folder is removed once
 * the suite ends.
 */
#include "shot/shot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <unistd.h>

#include "a3d_writer.h"
#include "boxgen/styles.h"
#include "scratch_folder.h"
#include "image/image.h"
#include "persist/session_record.h"
#include "state/app_state.h"
#include "system/system.h"
#include "texture/texture.h"

namespace fs = std::filesystem;

namespace {

// Cover names each fixture style binds: style s shows front, and left on odd styles, back (in
// capitals) on styles divisible by 3, and no cover at all on style 20 (a plain "disc.png").
std::vector<std::string> fixtureNames(int style) {
  // Worked example: style 6 binds front and BACK (6 is even and divisible by 3), and style 3 binds
  // front, left and BACK. Over styles 1 to 20 that gives ten styles with left (the odd ones) and
  // six with BACK (3, 6, 9, 12, 15, 18), the counts CoverReachesEveryNodeOfItsNameAndNoOther
  // expects.
  if (style == 20) return {"disc.png"};
  std::vector<std::string> names = {"front.png"};
  if (style % 2 == 1) names.push_back("left.png");
  if (style % 3 == 0) names.push_back("BACK.PNG");
  return names;
}

// A run folder with bin/: the shadow model, twenty small style models, stock and shadow pictures.
class Scene : public ::testing::Test {
 protected:
  // Static, so the folder is built once and shared by every test of the suite. The process id in
  // the name keeps parallel test processes from writing into each other's folder.
  static void SetUpTestSuite() {
    // Each test runs in its own process, possibly beside the others: one folder per process.
    root = kestrum::test::freshFolder("scene_run_" + std::to_string(getpid()));
    fs::create_directories(root / "bin");
    auto picture = [](const fs::path& p, uint32_t colour, int size = 16) {
      ASSERT_TRUE(kestrum::saveImage(kestrum::makeImage(size, size, colour), p.string()));
    };
    for (int slot = 0; slot < 6; ++slot)
      picture(root / kStockTextureFiles[slot], 0xFF000000u | (slot * 40));
    for (int s = 1; s <= 20; ++s) picture(root / ShadowTextureFile(s), 0xFF808080u);
    picture(root / "bin" / "disc.png", 0xFF00FF00u);
    picture(root / "bin" / "BACK.PNG", 0xFF0000FFu);
    picture(root / "bin" / "shadow_floor.png", 0xFFFFFFFFu);

    // The shadow model has one material "floor" with "shadow_floor.png" on layer 0, and one object
    // holding one triangle. The tests reach that mesh as child 0 of child 0 of the model's root.
    A3DWriter shadow;
    shadow.header().i32(1).material("floor").i32(1).texture("floor", 0, "shadow_floor.png");
    shadow.i32(1).object("floor", 1).triangle("floor");
    ASSERT_TRUE(shadow.save((root / kModelFiles[0]).string()));
    for (int s = 1; s <= 20; ++s) {
      A3DWriter w;
      std::vector<std::string> names = fixtureNames(s);
      // The material count is one more than the cover names because every model also gets a
      // "plain" material with no texture. That plain node is a binding without a cover slot.
      w.header().i32(static_cast<int32_t>(names.size()) + 1);
      for (const auto& n : names) w.material("m_" + n);
      w.material("plain");
      w.i32(static_cast<int32_t>(names.size()));
      for (const auto& n : names) w.texture("m_" + n, 0, n);
      // The count given here matches the triangles written below: one per cover material, then one
      // plain.
      w.i32(1).object("body", static_cast<int32_t>(names.size()) + 1);
      for (const auto& n : names) w.triangle("m_" + n);
      w.triangle("plain");
      ASSERT_TRUE(w.save((root / kModelFiles[s]).string()));
    }
  }

  // The model and texture files are named relative to the run folder, so the current directory
  // must change before anything is loaded.
  void SetUp() override {
    previous = kestrum::sys::currentDirectory();
    ASSERT_TRUE(kestrum::sys::setCurrentDirectory(root.string()));
    iInitEngine();
    App = AppState{};
    App.OptimizeTextures = 1;
    // ProfileFolder must end in "/" and must exist before the models are loaded.
    App.ProfileFolder = (root / "profile").string() + "/";
    fs::create_directories(App.ProfileFolder);
    LoadSceneModels();
    LoadStockAndShadowTextures();
    CloseProgressWindow();
  }
  // Puts the directory back, so that removing the folder after the suite does not delete the
  // process's own working directory.
  void TearDown() override { kestrum::sys::setCurrentDirectory(previous); }
  static void TearDownTestSuite() { fs::remove_all(root); }

  // Every registered node bound to a cover name, with the texture on its layer 0.
  std::map<EngineHandle, EngineHandle> coverLayers(const std::string& lowerName) {
    std::map<EngineHandle, EngineHandle> out;
    for (const auto& b : App.TextureBindings) {
      if (CoverSlotOfTextureName(b.Name) == CoverSlotOfTextureName(lowerName))
        out[b.Node] = iNodeMaterial(b.Node).textures[0];
    }
    return out;
  }

  // Set in SetUpTestSuite and read by every test, so it has to be static.
  static inline fs::path root;
  std::string previous;
};

}  // namespace

// Only a bare cover file name gets a slot, and case is ignored. A folder prefix, an extra suffix,
// no extension or an empty name all give -1. Box styles are 1 to 20.
TEST(SceneNames, ShadowFilesAndCoverNames) {
  EXPECT_EQ(ShadowTextureFile(1), "bin/shad01.png");
  EXPECT_EQ(ShadowTextureFile(20), "bin/shad20.png");
  struct Case {
    const char* name;
    int slot;
  } cases[] = {{"front.png", 0}, {"BACK.PNG", 1},   {"Left.Png", 2},       {"right.png", 3},
               {"top.png", 4},   {"bottom.png", 5}, {"bin/front.png", -1}, {"front.png.bak", -1},
               {"", -1},         {"front", -1}};
  for (const auto& c : cases) EXPECT_EQ(CoverSlotOfTextureName(c.name), c.slot) << c.name;
  EXPECT_FALSE(IsBoxStyle(0));
  EXPECT_TRUE(IsBoxStyle(1));
  EXPECT_TRUE(IsBoxStyle(20));
  EXPECT_FALSE(IsBoxStyle(21));
}

TEST_F(Scene, LoadsEveryModelAndPicture) {
  // Slot 0 holds the shadow model and 1 to 20 the styles; 21 stays empty.
  for (int i = 0; i <= 20; ++i) EXPECT_NE(App.ModelTable[i], 0) << i;
  EXPECT_EQ(App.ModelTable[21], 0);
  EngineVec3 scale;
  iNodeScale(App.ModelTable[0], &scale);
  // The shadow model is found scaled to 1.2 in x after loading, though its file sets no scale.
  EXPECT_FLOAT_EQ(scale.x, 1.2f);
  for (int slot = 0; slot < 6; ++slot) EXPECT_NE(App.StockTextures[slot], 0);
  for (int s = 1; s <= 20; ++s) EXPECT_NE(App.ShadowTextures[s], 0);
  // Shadow textures are numbered by style, so index 0 stays unused.
  EXPECT_EQ(App.ShadowTextures[0], 0);
  // The textures the model files named are remembered (front, left, BACK, disc, floor).
  EXPECT_EQ(App.ModelTextures.size(), 5u);
}

TEST_F(Scene, EachStyleShowsOnlyItsModelAndShadow) {
  // The shadow model's single mesh, whose layer-0 texture is switched to match each style shown.
  EngineHandle shadowMesh = iNodeChildren(iNodeChildren(App.ModelTable[0], 0), 0);
  ASSERT_NE(shadowMesh, 0);
  for (int style = 1; style <= 20; ++style) {
    App.RedrawFlag = 0;
    ShowBoxStyleModel(style);
    EXPECT_EQ(App.CurrentStyle, style);
    EXPECT_EQ(App.RedrawFlag, 1);
    for (int i = 1; i <= 20; ++i) EXPECT_EQ(iNodeVisible(App.ModelTable[i]), i == style);
    EXPECT_EQ(iNodeMaterial(shadowMesh).textures[0], App.ShadowTextures[style]);
  }
  // A style outside 1 to 20 falls back to style 20 instead of leaving the previous one on screen.
  for (int bad : {0, 21, 999, -3}) {
    ShowBoxStyleModel(bad);
    EXPECT_EQ(App.CurrentStyle, 20) << bad;
    EXPECT_TRUE(iNodeVisible(App.ModelTable[20])) << bad;
  }
}

// The start-up turn is 40 degrees about y, and it applies to the shadow model in slot 0 as well.
TEST_F(Scene, TurnsEveryModelForStartUp) {
  TurnModelsForStartUp();
  for (int i = 0; i <= 20; ++i) {
    EngineVec3 r;
    iNodeRotation(App.ModelTable[i], &r);
    EXPECT_NEAR(r.y, 40.0f, 1e-3) << i;
  }
}

TEST_F(Scene, CoverReachesEveryNodeOfItsNameAndNoOther) {
  App.Covers[kSlotLeft].Path = "left art";
  App.Covers[kSlotLeft].Texture = iAddTexture("left art", kestrum::makeImage(8, 8, 0xFF0000FFu));
  ApplyCoverTextures();
  int leftNodes = 0;
  for (const auto& b : App.TextureBindings) {
    int slot = CoverSlotOfTextureName(b.Name);
    EngineHandle t = iNodeMaterial(b.Node).textures[0];
    if (slot == kSlotLeft) {
      EXPECT_EQ(t, App.Covers[kSlotLeft].Texture);
      ++leftNodes;
    } else if (slot >= 0) {
      // Cover slots with no picture of their own show their stock texture. Nodes without a slot
      // (the plain and disc materials) must not receive the left cover.
      EXPECT_EQ(t, App.StockTextures[slot]);  // empty slots show their stock picture
    } else {
      EXPECT_NE(t, App.Covers[kSlotLeft].Texture);
    }
  }
  EXPECT_EQ(leftNodes, 10);                       // the ten odd styles bind "left.png"
  EXPECT_EQ(coverLayers("back.png").size(), 6u);  // "BACK.PNG" binds too, case ignored
}

// Both slots name the same texture, so releasing one slot only clears that slot. The texture
// itself goes, once, when no slot names it any longer; a third release finds nothing and frees
// nothing.
TEST_F(Scene, SharedCoverTextureIsFreedOnceAndOnlyWhenUnused) {
  EngineHandle shared = iAddTexture("same file", kestrum::makeImage(8, 8));
  App.Covers[kSlotFront] = {"same file", shared};
  App.Covers[kSlotBack] = {"same file", shared};
  int alive = iTextureCount();
  ReleaseCoverTexture(kSlotFront);
  EXPECT_EQ(App.Covers[kSlotFront].Texture, 0);
  EXPECT_EQ(iFindTexture("same file"), shared) << "the back slot still shows it";
  ReleaseCoverTexture(kSlotBack);
  EXPECT_EQ(iFindTexture("same file"), 0);
  EXPECT_EQ(iTextureCount(), alive - 1);
  ReleaseCoverTexture(kSlotBack);  // nothing left to release
  EXPECT_EQ(iTextureCount(), alive - 1);

  // A slot holding a stock, shadow or model texture lets go of it without freeing it.
  App.Covers[kSlotTop].Texture = App.StockTextures[kSlotFront];
  App.Covers[kSlotRight].Texture = App.ShadowTextures[4];
  App.Covers[kSlotBottom].Texture = App.ModelTextures.front();
  ReleaseCoverTexture(kSlotTop);
  ReleaseCoverTexture(kSlotRight);
  ReleaseCoverTexture(kSlotBottom);
  EXPECT_EQ(iTextureCount(), alive - 1);
  EXPECT_EQ(App.Covers[kSlotTop].Texture, 0);
}

TEST_F(Scene, FilterFlagsFollowTheType) {
  struct Case {
    int type;
    bool bilinear, trilinear, anisotropic;
  } cases[] = {{0, false, false, false},
               {1, true, false, false},
               {2, true, true, false},
               {3, true, true, true}};
  for (const auto& c : cases) {
    ApplyFilterFlags(c.type);
    EXPECT_EQ(App.FilterType, c.type);
    for (const auto& b : App.TextureBindings) {
      int flags = iNodeMaterial(b.Node).flags;
      EXPECT_EQ((flags & kFlagBilinear) != 0, c.bilinear) << c.type;
      EXPECT_EQ((flags & kFlagTrilinear) != 0, c.trilinear) << c.type;
      EXPECT_EQ((flags & kFlagAnisotropic) != 0, c.anisotropic) << c.type;
    }
  }
  // An unknown type is still recorded in FilterType, but the flags keep what type 3 set.
  ApplyFilterFlags(7);  // outside 0..3: no flag changes
  EXPECT_EQ(App.FilterType, 7);
  for (const auto& b : App.TextureBindings)
    EXPECT_TRUE(iNodeMaterial(b.Node).flags & kFlagAnisotropic);
}

TEST_F(Scene, FrameShowsTheShadowOnlyOnWhiteWithShadowsOn) {
  struct Case {
    int background, shadows;
    uint32_t clear;
    bool shadowVisible;
  } cases[] = {{0, 1, 0xFFFFFFFFu, true},
               {0, 0, 0xFFFFFFFFu, false},
               {1, 1, 0xFF000000u, false},
               {1, 0, 0xFF000000u, false}};
  for (const auto& c : cases) {
    App.Background = c.background;
    App.Shadows = c.shadows;
    EXPECT_EQ(PrepareFrame(), c.clear);
    EXPECT_EQ(iNodeVisible(App.ModelTable[0]), c.shadowVisible);
  }
}

// --- Sessions applied to the scene -------------------------------------------------------------

TEST_F(Scene, CoverFilesAreFoundInTheStartupFolderThenBesideTheSession) {
  fs::path sessions = root / "sessions";
  fs::create_directories(sessions / "art");
  fs::create_directories(sessions / "bin");
  for (const fs::path& p : {sessions / "art" / "a.png", sessions / "bin" / "front.png"}) {
    ASSERT_TRUE(kestrum::saveImage(kestrum::makeImage(4, 4), p.string()));
  }
  // Both folders end in "/", and the found path is built by joining a folder with the relative
  // path.
  const std::string startup = root.string() + "/", beside = sessions.string() + "/";
  struct Case {
    std::string path, sessionFolder, found;
  } cases[] = {
      {"", beside, ""},
      {"/no/such/a.png", beside, "/no/such/a.png"},
      {"bin/front.png", beside, "bin/front.png"},  // the start-up folder comes first
      {"art/a.png", beside, beside + "art/a.png"},
      {"art/a.png", "", "art/a.png"},            // no session folder to look in
      {"art/none.png", beside, "art/none.png"},  // found nowhere: kept as it is
      {"\\art/a.png", beside, "\\art/a.png"},    // a backslash does not make a path absolute
  };
  // A relative path found in the start-up folder comes back unchanged. One found only beside the
  // session comes back joined to that folder. One found nowhere comes back as given.
  for (const Case& c : cases) {
    EXPECT_EQ(LocateCoverFile(c.path, startup, c.sessionFolder), c.found)
        << c.path << " with session folder " << c.sessionFolder;
  }
}

TEST_F(Scene, AnUnknownStyleIsKeptOrRefusedAsAsked) {
  App.StartupFolder = root.string() + "/";
  ShowBoxStyleModel(4);
  kestrum::SessionRecord record = kestrum::newSessionRecord();
  record.Style = 21;
  record.LightAngle = 77;

  // With refuseUnknownStyle the call fails, names the style in the error and leaves App as it was.
  // With default options style 21 is ignored: style 4 stays shown while the rest of the record,
  // such as the light angle, is still applied.
  SessionApplyOptions kilnshot;
  kilnshot.refuseUnknownStyle = true;
  std::string error;
  EXPECT_FALSE(ApplySessionToScene(record, kilnshot, &error));
  EXPECT_NE(error.find("21"), std::string::npos) << error;
  EXPECT_NE(App.LightAngle, 77) << "a refused session changes nothing";

  EXPECT_TRUE(ApplySessionToScene(record, SessionApplyOptions{}));
  EXPECT_EQ(App.CurrentStyle, 4);
  EXPECT_TRUE(iNodeVisible(App.ModelTable[4]));
  EXPECT_EQ(App.LightAngle, 77);
}

TEST_F(Scene, CoversAreReadAgainOrKeptAsAsked) {
  App.StartupFolder = root.string() + "/";
  fs::path sessions = root / "sessions";
  fs::create_directories(sessions);
  ASSERT_TRUE(
      kestrum::saveImage(kestrum::makeImage(8, 8, 0xFF0000FFu), (sessions / "cover.png").string()));
  kestrum::SessionRecord record = kestrum::newSessionRecord();
  record.CoverPaths[kSlotFront] = "cover.png";
  record.CoverPaths[kSlotBack] = "missing.png";
  std::vector<std::string> failed;
  SessionApplyOptions options;
  options.sessionFolder = sessions.string();
  // A missing cover goes to the callback with its slot and the path as written in the record (slot
  // 1 is back), and that slot is left without a texture.
  options.coverFailed = [&](int slot, const std::string& path, const std::string&) {
    failed.push_back(std::to_string(slot) + " " + path);
  };

  ASSERT_TRUE(ApplySessionToScene(record, options));
  EXPECT_EQ(App.Covers[kSlotFront].Path, (sessions / "cover.png").string());
  const EngineHandle first = App.Covers[kSlotFront].Texture;
  EXPECT_NE(first, 0);
  EXPECT_EQ(failed, std::vector<std::string>{"1 missing.png"});
  EXPECT_EQ(App.Covers[kSlotBack].Texture, 0);

  // With readCoversAgain off, a cover whose resolved path equals the slot's current path keeps its
  // texture. Turned back on, the file is loaded again and gets a new handle.
  options.readCoversAgain = false;
  ASSERT_TRUE(ApplySessionToScene(record, options));
  EXPECT_EQ(App.Covers[kSlotFront].Texture, first) << "kept: the same path is not read again";

  options.readCoversAgain = true;
  ASSERT_TRUE(ApplySessionToScene(record, options));
  EXPECT_NE(App.Covers[kSlotFront].Texture, 0);
  EXPECT_NE(App.Covers[kSlotFront].Texture, first) << "read again from its file";
}

// --- Product dimensions --------------------------------------------------------------------------

namespace {

// The nodes under `root` (the root itself included).
std::set<EngineHandle> subtree(EngineHandle root) {
  // iNodeChildren gives 0 past the last child, which ends the loop. Recursion goes as deep as the
  // tree.
  std::set<EngineHandle> out = {root};
  for (int i = 0; EngineHandle child = iNodeChildren(root, i); ++i) {
    std::set<EngineHandle> below = subtree(child);
    out.insert(below.begin(), below.end());
  }
  return out;
}

// Same path as shadowMesh above: child 0 of child 0 of the shadow model.
EngineHandle shadowPicture() {
  return iNodeMaterial(iNodeChildren(iNodeChildren(App.ModelTable[0], 0), 0)).textures[0];
}

}  // namespace

TEST_F(Scene, DimensionsShowASizedModelInPlaceOfTheStockOne) {
  ShowBoxStyleModel(1);
  TurnModelsForStartUp();
  const EngineHandle stock = App.ModelTable[1], stockShadow = App.ShadowTextures[1];
  App.Covers[kSlotFront].Path = "front art";
  App.Covers[kSlotFront].Texture = iAddTexture("front art", kestrum::makeImage(8, 8, 0xFF00FF00u));
  ApplyCoverTextures();

  std::string error;
  // "6x9in,320p" is not the stock size, so a new model is built for the shown style and takes its
  // place in ModelTable. StockModelTable keeps the original.
  ASSERT_TRUE(SetProductDimensions("6x9in,320p", &error)) << error;
  const EngineHandle sized = App.ModelTable[1];
  ASSERT_NE(sized, stock);
  EXPECT_TRUE(iNodeVisible(sized));
  EXPECT_FALSE(iNodeVisible(stock));
  EngineVec3 a, b;
  iNodeRotation(stock, &a);
  iNodeRotation(sized, &b);
  EXPECT_FLOAT_EQ(a.y, b.y);  // turned as the stock model was
  // Its own floor shadow, on the shadow model.
  EXPECT_NE(App.ShadowTextures[1], stockShadow);
  EXPECT_EQ(shadowPicture(), App.ShadowTextures[1]);
  // The front picture and the filter reach its nodes as they reach the stock model's.
  const std::set<EngineHandle> nodes = subtree(sized);
  int frontNodes = 0;
  for (const auto& [node, texture] : coverLayers("front.png")) {
    if (!nodes.count(node)) continue;
    ++frontNodes;
    EXPECT_EQ(texture, App.Covers[kSlotFront].Texture);
  }
  EXPECT_GT(frontNodes, 0);

  // Back to the stock model file; the same size again is the model built before.
  ASSERT_TRUE(SetProductDimensions(""));
  EXPECT_EQ(App.ModelTable[1], stock);
  EXPECT_TRUE(iNodeVisible(stock));
  EXPECT_FALSE(iNodeVisible(sized));
  EXPECT_EQ(shadowPicture(), stockShadow);
  ASSERT_TRUE(SetProductDimensions("6x9in,320p"));
  EXPECT_EQ(App.ModelTable[1], sized);
  EXPECT_EQ(App.SizedModels.size(), 1u);
  // Another style shows its stock model until it is chosen.
  EXPECT_EQ(App.ModelTable[5], App.StockModelTable[5]);
  // Sized models are built only for the style being shown: style 5 gets its own when it is chosen,
  // and style 1's sized model is hidden.
  ShowBoxStyleModel(5);
  EXPECT_NE(App.ModelTable[5], App.StockModelTable[5]);
  EXPECT_FALSE(iNodeVisible(sized));
}

TEST_F(Scene, DimensionsLeaveTheStandardCasesAndRefuseBadText) {
  ShowBoxStyleModel(13);
  const EngineHandle stock = App.ModelTable[13];
  // This text leads to no sized model: the stock style 13 model stays and nothing is cached.
  ASSERT_TRUE(SetProductDimensions("190x135x14mm"));
  EXPECT_EQ(App.ModelTable[13], stock);
  EXPECT_TRUE(App.SizedModels.empty());
  std::string error;
  // Text without a unit is refused with "no unit", and Dimensions keeps the last accepted value.
  EXPECT_FALSE(SetProductDimensions("190x135", &error));
  EXPECT_NE(error.find("no unit"), std::string::npos) << error;
  EXPECT_EQ(App.Dimensions, "190x135x14mm");
}

TEST_F(Scene, SizeFromTheFrontCoverFollowsThePicture) {
  ShowBoxStyleModel(16);
  // "from-front" has nothing to measure until a front picture exists, so the stock model stays.
  ASSERT_TRUE(SetProductDimensions("from-front"));
  EXPECT_EQ(App.ModelTable[16], App.StockModelTable[16]);  // no front picture yet
  const std::string path = (root / "wide.png").string();
  ASSERT_TRUE(kestrum::saveImage(kestrum::makeImage(32, 18, 0xFFFFFFFFu), path));
  App.Covers[kSlotFront].Path = path;
  App.Covers[kSlotFront].Texture = PrepareTexture(path);
  ApplyCoverTextures();
  std::optional<boxgen::StyleSize> size = ProductSize(16);
  ASSERT_TRUE(size);
  // A 32x18 picture gives a width-to-height ratio of 32/18, and applying covers is enough to
  // rebuild the model to that shape.
  EXPECT_DOUBLE_EQ(size->width / size->height, 32.0 / 18.0);
  EXPECT_NE(App.ModelTable[16], App.StockModelTable[16]);
  EXPECT_TRUE(iNodeVisible(App.ModelTable[16]));
}

TEST_F(Scene, OnlyTheLatestSizedModelsAreKept) {
  ShowBoxStyleModel(5);
  const size_t stockBindings = App.TextureBindings.size();
  // perModel is the number of bindings one sized model adds. The loop below asks for ten different
  // depths (10 to 19 mm).
  ASSERT_TRUE(SetProductDimensions("190x135x10mm"));
  const EngineHandle first = App.ModelTable[5];
  const size_t perModel = App.TextureBindings.size() - stockBindings;
  ASSERT_GT(perModel, 0u);
  for (int depth = 11; depth < 20; ++depth) {
    ASSERT_TRUE(SetProductDimensions("190x135x" + std::to_string(depth) + "mm"));
  }
  // At most eight sized models are kept. The one shown is last in the list, and the oldest one's
  // node is destroyed. Bindings shrink with the list, leaving exactly the stock bindings plus
  // perModel for each model kept.
  EXPECT_LE(App.SizedModels.size(), 8u);
  EXPECT_EQ(App.SizedModels.back().Model, App.ModelTable[5]);  // the one shown is kept
  EXPECT_TRUE(iNodeVisible(App.ModelTable[5]));
  EXPECT_EQ(iNodeKind(first), EngineNodeKind::None);  // the first one is gone
  EXPECT_EQ(App.TextureBindings.size(), stockBindings + App.SizedModels.size() * perModel);
  for (const TextureBinding& b : App.TextureBindings) {
    EXPECT_NE(iNodeKind(b.Node), EngineNodeKind::None) << "a binding of a dropped model";
  }
  // A size shown again after it was dropped is built again.
  ASSERT_TRUE(SetProductDimensions("190x135x10mm"));
  EXPECT_NE(iNodeKind(App.ModelTable[5]), EngineNodeKind::None);
}
