/*
 * Checks how words.json becomes Prisoner and Boss records, and which message a faulty file gives.
 * Small builders put the JSON together so that a case spells out just the part it is about;
 * loadText writes it to a temporary folder, enters that folder, calls loadContent and hands back
 * the records with the text of any ContentError. Two tests call Prisoner::load directly to pin
 * down what the reader does by itself, before its errors are reworded and the checks on the first
 * boss apply. The last test goes on to the pictures, which are read on request.
 */
#include "content.h"
#include "fixture.h"

#include <SDL_image.h>
#include <gtest/gtest.h>

#include <boost/property_tree/json_parser.hpp>

namespace {

// Passes the checks: the pattern's entries 0 and 1 both name a picture, and there is one delay for
// each pattern entry.
const std::string goodBoss =
    R"({"intro": "i.ogg", "final": "f.ogg", "image": ["a.png", "b.png"], "pattern": [0, 1], "delay": [100, 200],
        "words": [{"word": "magic"}]})";

// extra goes in front of "words", so it must be empty or end with a comma, as "saved": false,
// does.
std::string prisoner(const std::string& extra = "") {
  return R"({"image": "p.png", "thanks": "t.ogg", )" + extra +
         R"("words": [{"word": "cat", "sound": "c.ogg", "repeat": "c2.ogg"}]})";
}

// The tests look at error first, since the records mean little after a failed load.
struct Loaded {
  std::vector<Prisoner> prisoners;
  std::vector<Boss> bosses;
  std::string error;  // empty when the content loaded and passed the checks
};

// Catches ContentError alone; any other exception leaves the function and fails the test, so a raw
// parser error can't pass for a proper message.
Loaded loadText(const std::string& json) {
  TempDir dir;
  dir.write("words.json", json);
  InDir in(dir.path());
  Loaded result;
  try {
    loadContent(result.prisoners, result.bosses);
  } catch (const ContentError& e) {
    result.error = e.what();
  }
  return result;
}

// Both arguments are the inside of a list: several records are joined with commas by the caller,
// and an empty string gives an empty list.
std::string withBoss(const std::string& prisoners, const std::string& boss = goodBoss) {
  return R"({"prisoner": [)" + prisoners + R"(], "boss": [)" + boss + "]}";
}

// The arguments are pasted in as raw JSON, brackets included, so a case can also pass an object or
// a wrong type. With the default two pictures the valid pattern entries are 0 and 1.
std::string bossWith(const std::string& pattern, const std::string& delay,
                     const std::string& image = R"(["a.png", "b.png"])") {
  return R"({"intro": "i.ogg", "final": "f.ogg", "image": )" + image + R"(, "pattern": )" + pattern + R"(, "delay": )" +
         delay + R"(, "words": [{"word": "magic"}]})";
}

TEST(ContentLoader, ReadsEveryFieldInFileOrder) {
  // "extra", "hint" and "comment" are unknown keys, placed at three levels; they must be ignored
  // without an error.
  const Loaded l = loadText(R"({"prisoner": [
      {"image": "one.png", "thanks": "one.ogg", "saved": false, "extra": 1,
       "words": [{"word": "cat", "sound": "cat.ogg", "repeat": "cat2.ogg", "hint": "x"},
                 {"word": "dog", "sound": "dog.ogg", "repeat": "dog2.ogg"}]},
      {"image": "two.png", "thanks": "two.ogg", "words": [{"word": "sun", "sound": "s.ogg", "repeat": "s2.ogg"}]}],
    "boss": [)" + goodBoss + "], \"comment\": \"ignored\"}");
  ASSERT_EQ(l.error, "");
  ASSERT_EQ(l.prisoners.size(), 2u);
  const Prisoner& p = l.prisoners[0];
  EXPECT_EQ(p.getImage(), "one.png");
  EXPECT_EQ(p.getThanks(), "one.ogg");
  EXPECT_FALSE(p.isSaved());
  ASSERT_EQ(p.wordCount(), 2);
  EXPECT_EQ(p.getWord(1).word, "dog");
  EXPECT_EQ(p.getWord(1).sound, "dog.ogg");
  EXPECT_EQ(p.getWord(1).repeat, "dog2.ogg");
  // The second prisoner has no "saved" field, which counts as saved.
  EXPECT_TRUE(l.prisoners[1].isSaved());
  ASSERT_EQ(l.bosses.size(), 1u);
  const Boss& b = l.bosses[0];
  EXPECT_EQ(b.introSound, "i.ogg");
  EXPECT_EQ(b.finalSound, "f.ogg");
  EXPECT_EQ(b.image, (std::vector<std::string>{"a.png", "b.png"}));
  EXPECT_EQ(b.pattern, (std::vector<int>{0, 1}));
  EXPECT_EQ(b.delay, (std::vector<int>{100, 200}));
  ASSERT_EQ(b.words.size(), 1u);
  EXPECT_EQ(b.words[0].word, "magic");
}

TEST(ContentLoader, SavedFlagConversions) {
  // Only false, 0 and "false" give an unsaved prisoner. A value that can't be converted, such as
  // "yes" or a list, falls back to true just as a missing field does, without an error.
  const struct {
    const char* field;
    bool saved;
  } cases[] = {
      {R"("saved": false,)", false},   {R"("saved": 0,)", false},
      {R"("saved": "false",)", false}, {"", true},
      {R"("saved": true,)", true},     {R"("saved": "yes",)", true},
      {R"("saved": 1,)", true},        {R"("saved": [false],)", true},
  };
  for (const auto& c : cases) {
    const Loaded l = loadText(withBoss(prisoner(c.field)));
    ASSERT_EQ(l.error, "") << c.field;
    EXPECT_EQ(l.prisoners.at(0).isSaved(), c.saved) << c.field;
  }
}

TEST(ContentLoader, ListsAndScalarsAreReadLikeThePropertyTree) {
  // Numbers as strings, objects as lists, scalars where lists belong.
  Loaded l = loadText(withBoss(prisoner(), bossWith(R"([0, "1"])", R"({"x": 5, "y": "+7"})")));
  ASSERT_EQ(l.error, "");
  EXPECT_EQ(l.bosses[0].pattern, (std::vector<int>{0, 1}));
  // The object's member names x and y are dropped and its values taken in file order; a leading
  // plus sign is accepted.
  EXPECT_EQ(l.bosses[0].delay, (std::vector<int>{5, 7}));

  // The second prisoner has a wrong type in each field: the number 12 is read as text, an object
  // has no text of its own and gives an empty string, and a plain "cat" has no entries and gives
  // no words.
  l = loadText(R"({"prisoner": {"first": )" + prisoner() +
               R"(, "second": {"image": 12, "thanks": {"a": 1}, "words": "cat"}}, "boss": [)" + goodBoss + "]}");
  ASSERT_EQ(l.error, "");
  ASSERT_EQ(l.prisoners.size(), 2u);
  EXPECT_EQ(l.prisoners[0].getImage(), "p.png");
  EXPECT_EQ(l.prisoners[1].getImage(), "12");
  EXPECT_EQ(l.prisoners[1].getThanks(), "");
  EXPECT_EQ(l.prisoners[1].wordCount(), 0);

  // A prisoner without words and a word listed twice both load unchanged; it is the checker
  // program that reports them.
  l = loadText(withBoss(R"({"image": "p.png", "thanks": "t.ogg", "words": []},
      {"image": "q.png", "thanks": "t.ogg", "words": [{"word": "cat", "sound": "a", "repeat": "b"},
                                                       {"word": "cat", "sound": "c", "repeat": "d"}]})"));
  ASSERT_EQ(l.error, "");
  EXPECT_EQ(l.prisoners[0].wordCount(), 0);
  EXPECT_EQ(l.prisoners[1].wordCount(), 2);

  // No prisoners at all is accepted, unlike an empty boss list, which loadContent refuses.
  l = loadText(R"({"prisoner": [], "boss": [)" + goodBoss + "]}");
  EXPECT_EQ(l.error, "");
  EXPECT_TRUE(l.prisoners.empty());
}

// The reader accepts an empty boss list. The error "no boss" belongs to loadContent, so it must
// not move down into Prisoner::load.
TEST(ContentLoader, EmptyListsLoadWithoutReaderError) {
  TempDir dir;
  dir.write("words.json", R"({"prisoner": [], "boss": []})");
  InDir in(dir.path());
  std::vector<Prisoner> prisoners;
  std::vector<Boss> bosses;
  EXPECT_NO_THROW(Prisoner::load(prisoners, bosses));
  EXPECT_TRUE(prisoners.empty());
  EXPECT_TRUE(bosses.empty());
}

TEST(ContentLoader, ReaderErrorsKeepTheRecordsReadSoFar) {
  TempDir dir;
  // The second prisoner lacks "thanks", so reading stops in the middle of the record.
  dir.write("words.json", R"({"prisoner": [)" + prisoner() + R"(, {"image": "x.png", "words": []}], "boss": []})");
  InDir in(dir.path());
  std::vector<Prisoner> prisoners;
  std::vector<Boss> bosses;
  EXPECT_THROW(Prisoner::load(prisoners, bosses), boost::property_tree::ptree_bad_path);
  // Two, not one: the unfinished record is already in the vector when the exception leaves the
  // reader.
  EXPECT_EQ(prisoners.size(), 2u);
  EXPECT_EQ(prisoners[0].getImage(), "p.png");
}

TEST(ContentLoader, ErrorMessagesNameFileRecordAndKey) {
  const std::string two = prisoner() + "," + prisoner();
  // Messages count records and entries from 1 but show a pattern's value as written: [0, 2] with
  // two pictures gives entry 2 is 2, allowed 0 to 1. Fractions, exponents and values too large for
  // an int all count as no whole number. An empty message means that the content must load.
  const struct {
    std::string json;
    std::string message;
  } cases[] = {
      {"{\n  \"prisoner\": [\n  ,\n", "words.json:3: expected value"},
      {"[1, 2]", R"(words.json: missing key "prisoner")"},
      {R"({"prisoner": [)" + two + "]}", R"(words.json: missing key "boss")"},
      {withBoss(prisoner() + R"(, {"image": "x.png", "words": []})"),
       R"(words.json: prisoner 2: missing key "thanks")"},
      {withBoss(R"({"image": "x.png", "thanks": "t", "words": [{"word": "a", "sound": "s", "repeat": "r"},
                                                                {"word": "b", "repeat": "r"}]})"),
       R"(words.json: prisoner 1, word 2: missing key "sound")"},
      {withBoss(prisoner(), R"({"intro": "i", "image": [], "pattern": [], "delay": [], "words": []})"),
       R"(words.json: boss 1: missing key "final")"},
      {withBoss(prisoner(), goodBoss + R"(, {"intro": "i", "final": "f", "image": [], "pattern": [], "delay": [],
                                           "words": [{"text": "x"}]})"),
       R"(words.json: boss 2, word 1: missing key "word")"},
      {withBoss(prisoner(), bossWith("[1.5]", "[1]")),
       R"(words.json: boss 1: "pattern" entry 1 is not a whole number: "1.5")"},
      {withBoss(prisoner(), bossWith("[0, 1]", R"([10, "fast"])")),
       R"(words.json: boss 1: "delay" entry 2 is not a whole number: "fast")"},
      {withBoss(prisoner(), bossWith("[0]", R"(["fast"])")),
       R"(words.json: boss 1: "delay" entry 1 is not a whole number: "fast")"},
      {withBoss(prisoner(), bossWith("[0, 99999999999]", "[1, 1]")),
       R"(words.json: boss 1: "pattern" entry 2 is not a whole number: "99999999999")"},
      {withBoss(prisoner(), bossWith("[1e2]", "[1]")),
       R"(words.json: boss 1: "pattern" entry 1 is not a whole number: "1e2")"},
      // Checks the scenes rely on.
      {R"({"prisoner": [], "boss": []})", R"(words.json: no boss: "boss" needs at least one entry)"},
      {withBoss(prisoner(), bossWith("[0]", "[1]", "[]")), R"(words.json: boss 1: "image" is empty)"},
      {withBoss(prisoner(), bossWith("[]", "[]")), R"(words.json: boss 1: "pattern" is empty)"},
      {withBoss(prisoner(), bossWith("[0, 2]", "[1, 1]")),
       R"(words.json: boss 1: "pattern" entry 2 is 2, but "image" has 2 pictures (0 to 1))"},
      {withBoss(prisoner(), bossWith("[-1]", "[1]")),
       R"(words.json: boss 1: "pattern" entry 1 is -1, but "image" has 2 pictures (0 to 1))"},
      {withBoss(prisoner(), bossWith("[0, 1, 0]", "[1, 1]")),
       R"(words.json: boss 1: "delay" has 2 entries, "pattern" has 3)"},
      // Delays of 0 and less are no fault: the scene plays them as its shortest step.
      {withBoss(prisoner(), bossWith("[0, 1, 0]", "[0, -1, -20]")), ""},
      {std::string(2000, '[') + std::string(2000, ']'), "words.json:1: nested more than 512 levels deep"},
  };
  // Compared in full, so any change of wording in the loader has to be made here too.
  for (const auto& c : cases) EXPECT_EQ(loadText(c.json).error, c.message) << c.json;
}

TEST(ContentLoader, MissingFileIsAContentError) {
  TempDir dir;
  InDir in(dir.path());
  std::vector<Prisoner> prisoners;
  std::vector<Boss> bosses;
  try {
    loadContent(prisoners, bosses);
    // Without this line the test would pass if loadContent returned normally.
    FAIL() << "no error";
  } catch (const ContentError& e) {
    EXPECT_EQ(std::string(e.what()), "words.json: cannot open file");
  }
}

TEST(ContentLoader, OnlyTheFirstBossIsChecked) {
  // The second boss has no pictures, a pattern entry out of range and no delays. It is still read,
  // so two bosses come back, but the checks stop at the first.
  const Loaded l = loadText(withBoss(prisoner(), goodBoss + "," + bossWith("[7]", "[]", "[]")));
  EXPECT_EQ(l.error, "");
  EXPECT_EQ(l.bosses.size(), 2u);
}

TEST(ContentLoader, LoadImageReadsTheFileAnewEachTime) {
  TempDir dir;
  dir.write("words.json", withBoss(prisoner()));
  InDir in(dir.path());
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
  std::vector<Prisoner> prisoners;
  std::vector<Boss> bosses;
  loadContent(prisoners, bosses);
  // p.png doesn't exist yet. loadContent succeeded all the same, so a missing picture shows up
  // only here, as a null surface.
  EXPECT_EQ(prisoners[0].loadImage(), nullptr);
  dir.picture("p.png", 7, 5, 1, 2, 3);
  // The same record now finds the file, so the earlier failure was not remembered.
  SDL_Surface* s = prisoners[0].loadImage();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->w, 7);
  EXPECT_EQ(s->h, 5);
  // The caller owns the surface and frees it, here before SDL shuts down.
  SDL_FreeSurface(s);
  SDL_Quit();
}

}  // namespace
