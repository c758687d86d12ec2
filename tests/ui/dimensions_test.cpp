// Settings > Dimensions...: the dialog for the current style's family, the size it sets, shown at
// once and kept with the session.
#include <optional>

#include "boxgen/dimensions.h"
#include "boxgen/styles.h"
#include "persist/session_record.h"
#include "ui_fixture.h"

namespace uitest {
namespace {

class Dimensions : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    tkSetFormHook([this](const TkFormRequest& request) -> std::optional<TkFormAnswer> {
      forms.push_back(request);
      if (standardSize) return TkFormAnswer{true, {}};
      if (!answer) return std::nullopt;
      // OK is only taken when the dialog's own check accepts the values.
      checked = request.check ? request.check(*answer) : "";
      if (!checked.empty()) return std::nullopt;
      return TkFormAnswer{false, *answer};
    });
  }
  void TearDown() override {
    tkSetFormHook(nullptr);
    UiTest::TearDown();
  }
  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    for (const TkFormField& f : forms.back().fields) out.push_back(f.label);
    return out;
  }

  std::vector<TkFormRequest> forms;
  std::optional<std::vector<std::string>> answer;  // none: Cancel
  bool standardSize = false;                       // the "Standard Size" button
  std::string checked;                             // what the dialog's check said
};

TEST_F(Dimensions, EachFamilyGetsItsFields) {
  EXPECT_TRUE(tkMenuItemExists(kMenuDimensions));
  const struct {
    int style;
    std::vector<std::string> extra;
  } cases[] = {
      {1, {"Pages", "Paper", "Spine width"}},
      {5, {"Depth"}},
      {8, {"Corner radius"}},
      {16, {}},
  };
  for (const auto& c : cases) {
    SelectBoxStyle(c.style);
    menu(kMenuDimensions);
    ASSERT_FALSE(forms.empty());
    std::vector<std::string> expected = {"Size from front cover", "Unit", "Width", "Height"};
    expected.insert(expected.end(), c.extra.begin(), c.extra.end());
    EXPECT_EQ(labels(), expected) << c.style;
    EXPECT_EQ(forms.back().action, "Standard Size");
    // Without dimensions the fields show the style's own size, and OK on them changes nothing.
    EXPECT_EQ(forms.back().fields[2].value, boxgen::formatLength(boxgen::stockSize(c.style).width,
                                                                 boxgen::LengthUnit::Millimetre));
    std::vector<std::string> shown;
    for (const TkFormField& f : forms.back().fields) shown.push_back(f.value);
    answer = shown;
    menu(kMenuDimensions);
    EXPECT_TRUE(App.Dimensions.empty()) << c.style;
    answer.reset();
  }
  // The standard cases have no dialog, only a note.
  SelectBoxStyle(9);
  const size_t before = forms.size();
  menu(kMenuDimensions);
  EXPECT_EQ(forms.size(), before);
  ASSERT_FALSE(messages.empty());
  EXPECT_NE(messages.back().text.find("standard sizes"), std::string::npos);
}

TEST_F(Dimensions, ABookOfThreeHundredTwentyPagesIsShownAndSaved) {
  SelectBoxStyle(1);
  const EngineHandle stock = App.ModelTable[1];
  answer = std::vector<std::string>{"0", "in", "6", "9", "320", "", ""};
  menu(kMenuDimensions);
  EXPECT_EQ(checked, "");
  EXPECT_EQ(App.Dimensions, "6x9in,320p");
  EXPECT_NE(App.ModelTable[1], stock);
  EXPECT_TRUE(iNodeVisible(App.ModelTable[1]));
  EXPECT_FALSE(iNodeVisible(stock));

  // Kept with the session, and opened again from it.
  const std::string path = (tmp / "book.ksm").string();
  ASSERT_TRUE(WriteSessionRecord(path));
  kestrum::SessionRecord saved;
  ASSERT_TRUE(kestrum::readSessionFile(path, &saved));
  EXPECT_EQ(saved.Entries.get(kestrum::kDimensionsEntry), "6x9in,320p");
  NewSession();
  EXPECT_TRUE(App.Dimensions.empty());
  OpenSessionFile(path);
  EXPECT_EQ(App.Dimensions, "6x9in,320p");
  EXPECT_NE(App.ModelTable[App.CurrentStyle], App.StockModelTable[App.CurrentStyle]);

  // The dialog starts from the session's size; "Standard Size" clears it.
  answer.reset();
  menu(kMenuDimensions);
  EXPECT_EQ(forms.back().fields[2].value, "6");
  EXPECT_EQ(forms.back().fields[4].value, "320");
  standardSize = true;
  menu(kMenuDimensions);
  EXPECT_TRUE(App.Dimensions.empty());
  EXPECT_EQ(App.ModelTable[1], stock);
}

TEST_F(Dimensions, BadValuesKeepTheDialogOpenWithTheReasonAndCancelChangesNothing) {
  SelectBoxStyle(5);
  answer = std::vector<std::string>{"0", "mm", "190", "", "14"};
  menu(kMenuDimensions);
  EXPECT_NE(checked.find("is not a length"), std::string::npos) << checked;
  EXPECT_TRUE(App.Dimensions.empty());
  answer = std::vector<std::string>{"0", "mm", "190", "135", "14"};
  menu(kMenuDimensions);
  EXPECT_EQ(App.Dimensions, "190x135x14mm");
  answer.reset();
  menu(kMenuDimensions);
  EXPECT_EQ(App.Dimensions, "190x135x14mm");
  // Size from front cover.
  answer = std::vector<std::string>{"1", "mm", "", "", ""};
  menu(kMenuDimensions);
  EXPECT_EQ(App.Dimensions, "from-front");
}

}  // namespace
}  // namespace uitest
