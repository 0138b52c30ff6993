// The main window on the toolkit it is built with, through its driver: every
// box it shows is read and closed from inside the test.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <string>
#include <vector>

#include "base/seams.h"
#include "codepage/codepage.h"
#include "platform/file.h"
#include "support/same_bytes.h"
#include "support/text.h"
#include "support/test_support.h"
#include "window_suite/driver.h"
#include "window_suite/fixture.h"
#include "window/messages.h"

namespace quillbrook::testing {

// Gives gtest a readable form for a Rect, {left, top, width, height}, so a failed place or size
// comparison prints the four figures.
void PrintTo(const Rect& r, std::ostream* out) {
  *out << "{" << r.left << ", " << r.top << ", " << r.width << ", " << r.height << "}";
}

void PrintTo(BoxIcon icon, std::ostream* out) {
  // The array is indexed by the enum's integer value, so these four names must follow the BoxIcon
  // enumerators' order starting at 0.
  const char* names[] = {"none", "warning", "information", "other"};
  *out << names[static_cast<int>(icon)];
}

namespace {

// ---- Window, controls, start-up ------------------------------------------

TEST_F(WindowTest, WindowHasItsCaptionSizeAndNoMaximizeButton) {
  EXPECT_EQ(driver->Title(), "メモリマップドファイルを嗜んでみる");
  // Only the client area is checked, not the outer frame, so borders and caption bar of any
  // thickness pass; 352 by 305 is the 96 dpi figure.
  ExpectScaled(driver->ClientSize(), Rect{0, 0, 352, 305}, driver->Dpi());
  EXPECT_FALSE(driver->IsResizable());
  EXPECT_FALSE(driver->HasMaximizeButton());
  EXPECT_TRUE(driver->HasMinimizeButton());
}

// In twips, from the outer size, whatever the dpi: a pixel is 1440 / dpi
// twips (15 at 96 dpi).
TEST_F(WindowTest, FormLoadCentresAcrossAndPutsAQuarterOfTheFreeHeightAbove) {
  const Rect screen = driver->Screen();
  const Rect frame = driver->Frame();
  // A twip is 1/1440 inch, so at 96 dpi one pixel is 15 twips and at 144 dpi it is 10.
  const float twipsPerPixel = 1440.0F / static_cast<float>(driver->Dpi());
  // Half the free width goes to the left: at 96 dpi, a 1920 px screen and a 368 px frame give
  // (28800 - 5520) / 2 = 11640 twips, which is 776 px.
  const float left =
      (static_cast<float>(screen.width) * twipsPerPixel - static_cast<float>(frame.width) * twipsPerPixel) / 2;
  // A quarter of the free height goes above: a 1080 px screen and a 340 px frame give (16200 -
  // 5100) / 4 = 2775 twips, which is 185 px.
  const float top =
      (static_cast<float>(screen.height) * twipsPerPixel - static_cast<float>(frame.height) * twipsPerPixel) / 4;
  // Exact equality after lround: the frame must sit on the nearest whole pixel to the twip figure,
  // with no one-pixel allowance.
  EXPECT_EQ(frame.left, static_cast<int>(std::lround(left / twipsPerPixel)));
  EXPECT_EQ(frame.top, static_cast<int>(std::lround(top / twipsPerPixel)));
}

TEST_F(WindowTest, EveryControlSitsAtItsPlaceWithItsCaptionAndFont) {
  // The places and fonts are checked at whatever dpi the screen reports, so the same table serves
  // 96 dpi exactly and other dpi within a pixel.
  ExpectControlsAt(*driver, driver->Dpi());
  for (const ControlCase& c : kFocusableControls) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(driver->Text(c.name), c.caption);
    // No control may be the default button; the Enter test below relies on this, since a focused
    // text box then passes Enter to nobody.
    EXPECT_FALSE(driver->IsDefaultButton(c.name));
    EXPECT_TRUE(driver->TakesFocus(c.name));
  }
}

// What a screen reader reads: a button its caption, a text box the name it
// is given, and "..." a name that says what it does. The names given are
// read only where the accessibility layer honours them (not under Wine).
TEST_F(WindowTest, EveryFocusableControlHasTheNameAScreenReaderReads) {
  const struct {
    const char* control;
    const char* name;
    // Rows marked given are skipped where ReadsSetAccessibleNames is false; caption rows are
    // checked on every platform.
    bool given;  // set by the program, not taken from the caption
  } names[] = {
      {"cmdGetCount", "文字列検出数確認", false}, {"cmsReplace", "文字列置換＆出力", false},
      {"txtSearch", "検索文字列", true},          {"txtReplace", "置換文字列", true},
      {"cmdPractice", "練  習", false},           {"txtTargetFile", "対象ファイル", true},
      {"cmdGetFile", "対象ファイルを選択", true}, {"cmdExecute", "実戦、 …もとい実践", false},
  };
  for (const auto& n : names) {
    SCOPED_TRACE(n.control);
    if (n.given && !WindowDriver::ReadsSetAccessibleNames()) continue;
    EXPECT_EQ(driver->AccessibleName(n.control), n.name);
  }
  // The skip comes after the loop so the caption rows are checked first; a failure among them
  // still fails the test.
  if (!WindowDriver::ReadsSetAccessibleNames()) {
    GTEST_SKIP() << "this accessibility layer ignores the names the program sets; the rows of given names "
                    "need a real Windows machine";
  }
}

// Longer than the 32,767 characters a text box keeps unless told otherwise:
// every character stays.
TEST_F(WindowTest, TextBoxesKeepALongTextWhole) {
  // Ten characters repeated 4000 times make 40,000 characters, above the 32,767 a text box keeps
  // by default.
  const std::string longText = Repeat("abcdefghij", 4000);
  for (const char* box : {"txtSearch", "txtReplace", "txtTargetFile"}) {
    SCOPED_TRACE(box);
    SetText(box, longText);
    EXPECT_TRUE(SameBytes(driver->Text(box), longText));
  }
}

TEST_F(WindowTest, LabelsAreSizedToTheirCaptionsAtTheirPlace) {
  struct {
    const char* name;
    const char* caption;
    int left;
  } cases[] = {{"lblSearch", "検索文字列：", 8}, {"lblReplace", "置換文字列：", 184}};
  const int dpi = driver->Dpi();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(driver->Text(c.name), c.caption);
    const Rect place = driver->Geometry(c.name);
    // A label is sized to its caption, so its width and height must equal the caption's extent
    // exactly; only its place is compared against scaled figures.
    const Rect extent = driver->CaptionExtent(c.name);
    EXPECT_TRUE(NearScaled(place.left, c.left, dpi));
    EXPECT_TRUE(NearScaled(place.top, 11, dpi));
    EXPECT_GT(extent.width, 0);
    EXPECT_EQ(place.width, extent.width);
    EXPECT_EQ(place.height, extent.height);
    // Labels use 15 px bold at 96 dpi, smaller than the 19 and 21 px of the buttons in the table.
    EXPECT_TRUE(FontPixelsScaled(driver->Font(c.name).pixels, 15, dpi));
    EXPECT_TRUE(driver->Font(c.name).bold);
    EXPECT_FALSE(driver->TakesFocus(c.name));
  }
}

TEST_F(WindowTest, TheLinesAreHorizontalSeparators) {
  const int dpi = driver->Dpi();
  // y is the line's vertical centre at 96 dpi; Line1 at 144 dpi is expected at 148 * 144 / 96 =
  // 222.
  for (auto [name, y] : {std::pair{"Line1", 148}, std::pair{"Line2", 213}}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(driver->IsHorizontalLine(name));
    const Rect line = driver->Geometry(name);
    EXPECT_TRUE(NearScaled(line.left, 8, dpi));
    EXPECT_TRUE(NearScaled(line.left + line.width, 344, dpi));  // the first pixel past the line
    // The centre is top plus half the height in integer division, so a two-pixel line at top 221
    // gives 222 and passes.
    EXPECT_LE(std::abs(line.top + line.height / 2 - y * dpi / 96.0), 1);
    EXPECT_FALSE(driver->TakesFocus(name));
  }
}

TEST_F(WindowTest, FocusStartsOnTheCountButtonAndTabFollowsTheOrderBothWays) {
  // The list starts and ends with cmdGetCount, so eight Tabs make a full cycle back to the first
  // control.
  const std::vector<std::string> order{"cmdGetCount", "cmsReplace",    "txtSearch",  "txtReplace", "cmdPractice",
                                       "txtTargetFile", "cmdGetFile", "cmdExecute", "cmdGetCount"};
  std::vector<std::string> seen{driver->Focused()};
  for (std::size_t i = 1; i < order.size(); ++i) {
    // Tab must show no box; moving the focus onto a button does not press it.
    EXPECT_TRUE(driver->Press(WindowDriver::Key::kTab).empty());
    seen.push_back(driver->Focused());
  }
  EXPECT_EQ(seen, order);
  std::vector<std::string> back{driver->Focused()};
  for (std::size_t i = 1; i < order.size(); ++i) {
    EXPECT_TRUE(driver->Press(WindowDriver::Key::kShiftTab).empty());
    back.push_back(driver->Focused());
  }
  // Shift+Tab must visit the same controls in reverse, so from cmdGetCount it goes first to
  // cmdExecute.
  EXPECT_EQ(back, std::vector<std::string>(order.rbegin(), order.rend()));
}

// Enter and Space press the focused button; no button is a default one, so a
// focused text box passes Enter to nobody.
TEST_F(WindowTest, EnterAndSpacePressTheFocusedButtonOnly) {
  struct {
    const char* focus;
    WindowDriver::Key key;
    bool showsBox;
  } cases[] = {
      {"cmdGetCount", WindowDriver::Key::kReturn, true},
      {"cmdGetCount", WindowDriver::Key::kSpace, true},
      {"cmsReplace", WindowDriver::Key::kReturn, true},
      {"txtSearch", WindowDriver::Key::kReturn, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.focus);
    // Each row sets the focus itself, so the rows do not depend on where the previous key left it.
    driver->Focus(c.focus);
    const auto boxes = driver->Press(c.key);
    EXPECT_EQ(boxes.size(), c.showsBox ? 1u : 0u);
    // Pressing keeps the focus where it was, including after a button shows its box.
    EXPECT_EQ(driver->Focused(), c.focus);
  }
}

// ---- Count -------------------------------------------------------------------

// Each row starts without sample files; `existing` is Test.txt's content
// before the click, where there is one. The count shows one warning box and
// leaves Test.txt as `after`.
TEST_F(WindowTest, CountShowsOneBoxForItsTestFileAndText) {
  struct CountRow {
    const char* name;
    // nullptr and "" differ: nullptr leaves no Test.txt, so the click creates it with the sample
    // text, while "" writes a zero-byte file that the count reports as an open failure and leaves
    // empty.
    const char* existing;  // nullptr: no Test.txt yet
    const char* search;
    std::string message;
    std::string after;
  };
  const std::string path = TestPath();
  const CountRow rows[] = {
      {"CreatesTheTestFileAndFinds21", nullptr, "ab", messages::Found(path, "ab", 21), TestTextBytes()},
      {"KeepsAnExistingTestFile", "ab ab", "ab", messages::Found(path, "ab", 2), "ab ab"},
      {"AnEmptyTestFileIsAnOpenFailure", "", "ab", messages::OpenFailure(path), ""},
      {"NotFoundLatin", nullptr, "XYZ", messages::NotFound(path, "XYZ"), TestTextBytes()},
      {"NotFoundSpace", nullptr, " ", messages::NotFound(path, " "), TestTextBytes()},
      {"NotFoundAcrossWords", nullptr, "za", messages::NotFound(path, "za"), TestTextBytes()},
      {"NotFoundKana", nullptr, "かき", messages::NotFound(path, "かき"), TestTextBytes()},
      {"JapaneseInTheKanaLine", nullptr, "いう", messages::Found(path, "いう", 4), TestTextBytes()},
  };
  for (const CountRow& row : rows) {
    SCOPED_TRACE(row.name);
    // The previous row's click created Test.txt, so each row removes the sample files again before
    // writing its own.
    RemoveSampleFiles();
    if (row.existing) WriteBytes(AppFile("Test.txt"), row.existing);
    SetText("txtSearch", row.search);
    ExpectOneBox(Click("cmdGetCount"), row.message, BoxIcon::kWarning);
    EXPECT_EQ(ReadBytes(AppFile("Test.txt")), row.after);
  }
}

// An installed program keeps its sample files in the per-user data folder,
// root included, and its messages name them there; a Test.txt of the user's
// own beside it is counted and replaced from there, unchanged, its output
// beside it.
TEST_F(WindowTest, AnInstalledCopyUsesTheDataFolderAndATestFileBesideIt) {
  TempDir home;
  // Points the per-user data home into the temporary folder, so the test writes nothing to the
  // real user's data.
  const std::string data = PointDataHomeAt(home / "data");
  const std::string dataTest = mdlCommon::WithTrailingSeparator(data) + "Test.txt";
  const std::string beside = AppFile("Test.txt");
  const std::string besideOutput = AppFile("Test.out.txt");
  struct Installed {
    // Held in a local object so the installed layout is taken back by its destructor even when an
    // assertion ends the test early.
    Installed() { MarkAsInstalled(true); }
    ~Installed() { MarkAsInstalled(false); }
  } installed;
  // The search box still holds "ab" from Form_Load, so with no Test.txt beside the program the
  // data folder's copy is created with the sample text and 21 hits are found.
  ExpectOneBox(Click("cmdGetCount"), messages::Found(dataTest, "ab", 21), BoxIcon::kWarning);
  EXPECT_EQ(ReadBytes(dataTest), TestTextBytes());
  EXPECT_FALSE(Exists(beside)) << "an installed program wrote beside itself";

  // Once a Test.txt exists beside the program it takes over from the data folder's copy: three
  // hits, and the output goes beside it.
  WriteBytes(beside, "ab ab ab");
  ExpectOneBox(Click("cmdGetCount"), messages::Found(beside, "ab", 3), BoxIcon::kWarning);
  ExpectOneBox(Click("cmsReplace"), messages::ReplaceSuccess(beside, "ab", "XYZ", 3, besideOutput),
               BoxIcon::kInformation);
  EXPECT_EQ(ReadBytes(beside), "ab ab ab");
  EXPECT_EQ(ReadBytes(besideOutput), "XYZ XYZ XYZ");
}

TEST_F(WindowTest, EmptySearchBoxOnlyTakesTheFocus) {
  SetText("txtSearch", "");
  for (const char* button : {"cmdGetCount", "cmsReplace"}) {
    SCOPED_TRACE(button);
    // The button gets the focus first, so finding the focus in txtSearch afterwards shows the
    // click moved it there.
    driver->Focus(button);
    EXPECT_TRUE(Click(button).empty());
    EXPECT_EQ(driver->Focused(), "txtSearch");
    // No sample file appears, so the empty search box is tested before the test file is prepared.
    EXPECT_FALSE(Exists(AppFile("Test.txt")));
    EXPECT_FALSE(Exists(AppFile("Test.out.txt")));
  }
}

// ---- Replace -----------------------------------------------------------------

TEST_F(WindowTest, ReplaceWritesTheTestOutputAndReportsTheCount) {
  const std::string output = AppFile("Test.out.txt");
  const std::string expected = messages::ReplaceSuccess(TestPath(), "ab", "XYZ", 21, output);
  ExpectOneBox(Click("cmsReplace"), expected, BoxIcon::kInformation);
  const std::string out = ReadBytes(output);
  EXPECT_EQ(out, TestTextWith("XYZ"));
  // Each of the 21 replacements turns two bytes into three, so the output is exactly 21 bytes
  // longer than the sample text.
  EXPECT_EQ(out.size(), TestTextBytes().size() + 21);
  // A second click overwrites with the same bytes and the same message.
  ExpectOneBox(Click("cmsReplace"), expected, BoxIcon::kInformation);
  // The second click rewrites the output; the same bytes and the same message show it does not
  // append.
  EXPECT_EQ(ReadBytes(output), out);
}

TEST_F(WindowTest, ReplaceWithAnEmptyReplacementDeletesAndQuotesNothing) {
  SetText("txtReplace", "");
  const std::string output = AppFile("Test.out.txt");
  const auto boxes = Click("cmsReplace");
  ExpectOneBox(boxes, messages::ReplaceSuccess(TestPath(), "ab", "", 21, output), BoxIcon::kInformation);
  ASSERT_FALSE(boxes.empty());
  // The empty replacement is still quoted in the message, as a pair of double quotes.
  EXPECT_NE(boxes[0].text.find("を \"\" に、"), std::string::npos);
  // Twenty-one occurrences of a two-byte search removed: 21 * 2 = 42 bytes shorter.
  EXPECT_EQ(ReadBytes(output).size(), TestTextBytes().size() - 42);
}

TEST_F(WindowTest, ReplaceOfATextThatDoesNotOccurKeepsTheOldOutput) {
  WriteBytes(AppFile("Test.out.txt"), "old");
  SetText("txtSearch", "za");
  ExpectOneBox(Click("cmsReplace"), messages::NotFound(TestPath(), "za"), BoxIcon::kWarning);
  // A search that finds nothing writes no output, so the earlier output stays as it was.
  EXPECT_EQ(ReadBytes(AppFile("Test.out.txt")), "old");
}

TEST_F(WindowTest, ExecuteTestsTheTargetBoxFirstThenTheSearchBox) {
  SetText("txtTargetFile", "");
  SetText("txtSearch", "");
  // With both boxes empty the focus goes to the target box, so the target is tested before the
  // search box, and no box is shown.
  EXPECT_TRUE(Click("cmdExecute").empty());
  EXPECT_EQ(driver->Focused(), "txtTargetFile");
  TempDir dir;
  // The target now names a path that does not exist while the search box is still empty; the focus
  // moving to txtSearch without any box shows the search box is tested before the target is
  // opened.
  SetText("txtTargetFile", dir / "nonexistent");
  driver->Focus("cmdExecute");
  EXPECT_TRUE(Click("cmdExecute").empty());
  EXPECT_EQ(driver->Focused(), "txtSearch");
}

TEST_F(WindowTest, ExecuteOfAMissingTargetNamesThePathExactlyAsTyped) {
  TempDir dir;
  // The "/./" and the trailing space must reach the message untouched, so the path is not
  // normalised or trimmed before it is reported.
  const std::string typed = dir.path() + "/./no such file.txt ";
  SetText("txtTargetFile", typed);
  ExpectOneBox(Click("cmdExecute"), messages::OpenFailure(typed), BoxIcon::kWarning);
  EXPECT_FALSE(Exists(typed + ".out"));
}

TEST_F(WindowTest, ExecuteReplacesIntoTheTargetWithOutAppended) {
  TempDir dir;
  const std::string target = dir / "a.txt";
  // The six-byte length is given explicitly because the literal holds a NUL.
  WriteBytes(target, std::string("xab\0ab", 6));
  SetText("txtTargetFile", target);
  SetText("txtReplace", "ん");
  ExpectOneBox(Click("cmdExecute"), messages::ReplaceSuccess(target, "ab", "ん", 1, target + ".out"),
               BoxIcon::kInformation);
  // One occurrence is reported although "ab" appears on both sides of the NUL; the output keeps
  // six bytes, with zeros from the NUL onward.
  EXPECT_EQ(ReadBytes(target + ".out"), std::string("x\x82\xf1\0\0\0", 6));
  EXPECT_EQ(ReadBytes(target), std::string("xab\0ab", 6));
}

// A text with a character that code page 932 cannot hold: the event
// procedure runs in its order (the test file is prepared), the engine then
// refuses before it opens a file, and one warning names the text and the
// character. No file is written, created or changed.
TEST_F(WindowTest, ATextTheCodePageCannotHoldIsRefusedWithOneWarning) {
  struct Row {
    const char* name;
    const char* button;
    const char* search;
    const char* replacement;
    messages::RefusedText which;
    const char* quoted;
    // As the rows show, the triple gives the first unheld character's byte offset in the UTF-8
    // text, its length in bytes and its code point: "5€" puts the euro at offset 1, three bytes
    // long.
    codepage::Unheld unheld;
  };
  const Row rows[] = {
      {"CountEmoji", "cmdGetCount", "\U0001F600", "XYZ", messages::RefusedText::kCountSearch, "\U0001F600",
       {0, 4, 0x1F600}},
      {"CountEuroAfterDigits", "cmdGetCount", "5\u20AC", "XYZ", messages::RefusedText::kCountSearch, "5\u20AC",
       {1, 3, 0x20AC}},
      {"ReplaceSearchAccented", "cmsReplace", "caf\u00E9", "XYZ", messages::RefusedText::kReplaceSearch,
       "caf\u00E9", {3, 2, 0xE9}},
      {"ReplacementEmoji", "cmsReplace", "ab", "\U0001F600", messages::RefusedText::kReplacement, "\U0001F600",
       {0, 4, 0x1F600}},
      {"ExecuteReplacementEuro", "cmdExecute", "ab", "\u20AC", messages::RefusedText::kReplacement, "\u20AC",
       {0, 3, 0x20AC}},
      {"ExecuteSearchKanjiBeyondTheBmp", "cmdExecute", "\U00020BB7", "x", messages::RefusedText::kReplaceSearch,
       "\U00020BB7", {0, 4, 0x20BB7}},
  };
  TempDir dir;
  const std::string target = dir / "target.txt";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Every row rewrites all four files, so an earlier row's result cannot mask a change made by
    // the next one.
    WriteBytes(AppFile("Test.txt"), "what? why? ab");
    WriteBytes(AppFile("Test.out.txt"), "previous output");
    WriteBytes(target, "what? why? ab");
    WriteBytes(target + ".out", "previous output");
    const FileState before[] = {Capture(AppFile("Test.txt")), Capture(AppFile("Test.out.txt")), Capture(target),
                                Capture(target + ".out")};
    SetText("txtSearch", row.search);
    SetText("txtReplace", row.replacement);
    // The target is set for every row, so the rows for the count and replace buttons also show the
    // target is left alone.
    SetText("txtTargetFile", target);

    ExpectOneBox(Click(row.button), messages::TextOutsideCodePage(row.which, row.quoted, row.unheld),
                 BoxIcon::kWarning);

    ExpectUnchanged(before[0], AppFile("Test.txt"));
    ExpectUnchanged(before[1], AppFile("Test.out.txt"));
    ExpectUnchanged(before[2], target);
    ExpectUnchanged(before[3], target + ".out");
  }
  // Only the two written files remain in the folder, so no temporary or partial file was left
  // behind by any row.
  EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"target.txt", "target.txt.out"}));
}

// The test file is prepared first, as the count command always does; the
// refusal follows, and no output appears.
TEST_F(WindowTest, ARefusedTextStillFindsTheTestFilePreparedFirst) {
  // Test.txt does not exist at this point; the fixture removed it before the test.
  SetText("txtReplace", "\U0001F600");
  ExpectOneBox(Click("cmsReplace"),
               messages::TextOutsideCodePage(messages::RefusedText::kReplacement, "\U0001F600", {0, 4, 0x1F600}),
               BoxIcon::kWarning);
  // The refusal comes after the event procedure prepared the test file, so Test.txt holds the
  // sample text.
  EXPECT_EQ(ReadBytes(AppFile("Test.txt")), TestTextBytes());
  EXPECT_FALSE(Exists(AppFile("Test.out.txt")));
}

// A converter that cannot be loaded: with the test file there (kept, so not
// converted), the engine fails before it opens it, and the warning says the
// converter could not be loaded; nothing is searched for or written as ASCII.
TEST_F(WindowTest, AConverterThatCannotBeLoadedIsReportedAsSuch) {
  for (const char* button : {"cmdGetCount", "cmsReplace"}) {
    SCOPED_TRACE(button);
    // Test.txt is written first so it is kept rather than created, keeping the conversion out of
    // its preparation.
    WriteBytes(AppFile("Test.txt"), "what? why? ab");
    std::vector<ShownBox> boxes;
    {
      // The seam makes loading the code page fail with EMFILE only inside these braces; it is
      // restored before the box is checked.
      seams::ScopedSeam noConverter(&seams::Table::codePageLoadFailure, std::error_code(EMFILE, std::generic_category()));
      boxes = Click(button);
    }
    ExpectOneBox(boxes, messages::NoConverter(), BoxIcon::kWarning);
    EXPECT_EQ(ReadBytes(AppFile("Test.txt")), "what? why? ab");
    EXPECT_FALSE(Exists(AppFile("Test.out.txt")));
  }
}

TEST_F(WindowTest, MoreThan11600OccurrencesAreRefusedWithOneWarning) {
  TempDir dir;
  const std::string target = dir / "many.txt";
  std::string text;
  // 11,601 occurrences, one over the limit of 11,600 the message names; the text is 34,803 bytes.
  for (int i = 0; i < 11601; ++i) text += "ab ";
  WriteBytes(target, text);
  WriteBytes(target + ".out", "keep");
  SetText("txtTargetFile", target);
  ExpectOneBox(Click("cmdExecute"), messages::TooManyHits(target, "ab", 11600), BoxIcon::kWarning);
  // The refusal comes before anything is written, so the earlier output keeps its bytes.
  EXPECT_EQ(ReadBytes(target + ".out"), "keep");
}

TEST_F(WindowTest, AReadOnlyOutputIsReportedAsNotWritten) {
  TempDir dir;
  const std::string target = dir / "t.txt";
  WriteBytes(target, "ab");
  WriteBytes(target + ".out", "old");
  // Asserted, so a mode that cannot be set ends the test instead of leaving a writable output to
  // be checked.
  ASSERT_TRUE(MakeReadOnly(target + ".out"));
  SetText("txtTargetFile", target);
  ExpectOneBox(Click("cmdExecute"), messages::CannotWrite(target + ".out"), BoxIcon::kWarning);
  EXPECT_EQ(ReadBytes(target), "ab");
  EXPECT_EQ(ReadBytes(target + ".out"), "old");
}

// ---- The file chooser ----------------------------------------------------------

TEST_F(WindowTest, TheChooserShowsItsTitleAndFilterAndPutsTheChosenPathInTheBox) {
  TempDir dir;
  const std::string chosen = dir / "no-dot-name";
  WriteBytes(chosen, "x");
  SetText("txtTargetFile", "typed by hand");
  SeenChooser seen;
  // The callback receives the chooser as shown, keeps a copy for the checks below and answers with
  // the path to choose.
  const auto boxes = Click("cmdGetFile", [&](const SeenChooser& chooser) {
    seen = chooser;
    return chosen;
  });
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(driver->ChoosersSeen(), 1);
  EXPECT_EQ(seen.title, "ファイルを開く");
  EXPECT_EQ(seen.filters, std::vector<std::string>{"すべてのファイル (*.*)"});
  EXPECT_EQ(seen.selectedFilter, 0);
  // Both sides are normalised, so separators or dot segments spelled differently in the box do not
  // fail the comparison.
  EXPECT_EQ(PathOf(driver->Text("txtTargetFile")).lexically_normal(), PathOf(chosen).lexically_normal());
}

TEST_F(WindowTest, CancellingTheChooserLeavesTheBoxAsItWas) {
  SetText("txtTargetFile", "typed by hand");
  // An empty answer cancels the chooser, and the box's text must stay as typed.
  Click("cmdGetFile", [](const SeenChooser&) { return std::string(); });
  EXPECT_EQ(driver->ChoosersSeen(), 1);
  EXPECT_EQ(driver->Text("txtTargetFile"), "typed by hand");
}

// ---- Files dropped on the target box ---------------------------------------------

TEST_F(WindowTest, OnlyTheTargetBoxTakesOneDroppedFileAsItsPath) {
  TempDir dir;
  // The space, '#' and non-Latin characters check that a dropped path reaches the box unchanged.
  const std::string one = dir / "資料 a#1.txt";
  const std::string two = dir / "b.txt";
  WriteBytes(one, "x");
  WriteBytes(two, "y");
  struct {
    const char* name;
    const char* box;
    std::vector<std::string> files;
    bool taken;
  } cases[] = {
      {"one file", "txtTargetFile", {one}, true},
      {"two files", "txtTargetFile", {one, two}, false},
      {"no file", "txtTargetFile", {}, false},
      {"on the search box", "txtSearch", {one}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the same text, so an unchanged box shows the drop was ignored.
    SetText(c.box, "before");
    driver->DropFiles(c.box, c.files);
    const std::string text = driver->Text(c.box);
    if (c.taken) {
      EXPECT_EQ(PathOf(text).lexically_normal(), PathOf(c.files[0]).lexically_normal());
    } else {
      EXPECT_EQ(text, "before");
    }
  }
}

// ---- Practice ------------------------------------------------------------------

const std::string kPracticed("012\0EfghijkLMN@@@@\0TUVWXYZ", 26);

TEST_F(WindowTest, PracticeEditsTheFileAndReportsItBeforeAndAfter) {
  // All three boxes are emptied, so the practice depends on none of them.
  SetText("txtSearch", "");
  SetText("txtReplace", "");
  SetText("txtTargetFile", "");
  for (int click = 1; click <= 2; ++click) {
    SCOPED_TRACE(click);
    // The second click gives the same report and bytes, so each click starts from the practice
    // text, not from the previous click's result.
    ExpectOneBox(Click("cmdPractice"), messages::PracticeReport(PracticePath(), messages::kPracticeText, kPracticed),
                 BoxIcon::kWarning);
    EXPECT_EQ(ReadBytes(PracticePath()), kPracticed);
  }
}

// Replaces the view flush through the seam: it sets errno to EIO and reports failure whatever view
// and length it is given.
bool FailingFlush(void*, std::uint64_t) {
  errno = EIO;
  return false;
}

TEST_F(WindowTest, APracticeWhoseFlushFailsSaysTheFileCouldNotBeSaved) {
  std::vector<ShownBox> boxes;
  {
    // The failing flush stays in place only for the click; the box is checked after the seam is
    // restored.
    seams::ScopedSeam failing(&seams::Table::flushView, FailingFlush);
    boxes = Click("cmdPractice");
  }
  ExpectOneBox(boxes, messages::NotSaved(PracticePath()), BoxIcon::kWarning);
}

}  // namespace
}  // namespace quillbrook::testing
