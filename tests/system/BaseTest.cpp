/*
 * Tests the platform system layer: string tags that map names to process-wide numbers, typed data
 * attached to KTBase objects by tag, the snapshotting iterator KTIter, the stable hanoisort, and
 * the string tokenizing and number parsing helpers. Each test stands alone and calls only the
 * public functions.
 */
#include "platform/system/Base.h"
#include "platform/system/Iterators.h"
#include "platform/system/Predicates.h"
#include "platform/system/Sort.h"
#include "platform/system/Strings.h"

#include <gtest/gtest.h>

#include <thread>

using namespace KTSystem;

TEST(KTBase, TagsAreProcessWideAndStable) {
  const unsigned a = KTGetTag("base_test_tag");
  EXPECT_NE(a, 0u);
  EXPECT_EQ(KTGetTag("base_test_tag"), a);
  EXPECT_NE(KTGetTag("base_test_other"), a);
  EXPECT_EQ(KTGetTagName(a), "base_test_tag");
  // Four threads ask for a new name at once; all must receive the same tag, so concurrent creation
  // may not hand out two numbers for one name.
  std::vector<unsigned> seen(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&seen, t] { seen[t] = KTGetTag("base_test_concurrent"); });
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[2], seen[3]);
  EXPECT_EQ(seen[0], seen[3]);
}

TEST(KTBase, TypedDataSetGetDeleteAndCopy) {
  KTBase object;
  const unsigned tag = KTGetTag("base_test_value");
  EXPECT_FALSE(object.HasData(tag));
  EXPECT_EQ(object.GetData<float>(tag), 0.0f) << "absent data reads as the default";
  EXPECT_TRUE(object.SetData(tag, 1.5f));
  EXPECT_EQ(object.GetData<float>(tag), 1.5f);
  EXPECT_EQ(object.GetData<double>(tag), 0.0) << "another type reads as the default";
  // Setting a string on a tag that held a float replaces the item, type and all.
  EXPECT_TRUE(object.SetData(tag, std::string("text")));
  EXPECT_EQ(object.GetData<std::string>(tag), "text");
  EXPECT_EQ(object.GetDataItems().size(), 1u) << "one item per tag";
  object.SetData("base_test_flag", true);
  EXPECT_TRUE(object.GetData<bool>("base_test_flag"));
  // The copy is taken before the deletion and keeps its own items; a second delete of the same tag
  // reports false.
  KTBase copy(object);
  EXPECT_TRUE(object.DeleteData(tag));
  EXPECT_FALSE(object.DeleteData(tag));
  EXPECT_EQ(copy.GetData<std::string>(tag), "text");
  EXPECT_FALSE(object.SetData(0u, 1)) << "tag 0 is no tag";
}

TEST(KTIter, OwnsItsSnapshotAndCopiesIndependently) {
  std::vector<int> values = {3, 1, 2};
  // KTMakeIter takes a snapshot, so clearing the vector afterwards still leaves three items, and a
  // copied iterator keeps its own position.
  KTIter<int> it = KTMakeIter(values);
  values.clear();
  EXPECT_EQ(it.Size(), 3u);
  KTIter<int> copy = it;
  ++it;
  EXPECT_EQ(*it, 1);
  EXPECT_EQ(*copy, 3);
  ++it;
  ++it;
  EXPECT_FALSE(it);
  it.ToFirst();
  EXPECT_EQ(*it, 3);
  KTIter<int> empty;
  EXPECT_FALSE(empty);
}

TEST(hanoisort, IsStable) {
  // The second member records each pair's original position, so stability shows as equal keys
  // keeping ascending positions.
  std::vector<std::pair<int, int>> items = {{2, 0}, {1, 1}, {2, 2}, {1, 3}, {0, 4}, {2, 5}};
  hanoisort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const std::vector<std::pair<int, int>> expected = {{0, 4}, {1, 1}, {1, 3}, {2, 0}, {2, 2}, {2, 5}};
  EXPECT_EQ(items, expected);
}

TEST(KTStrings, TokenizeSplitAndNumbers) {
  EXPECT_EQ(KTTokenize("  a \t b\n\nc "), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(KTTokenize("weight=1.0 radius = 2", " ="),
            (std::vector<std::string>{"weight", "1.0", "radius", "2"}));
  EXPECT_TRUE(KTTokenize(" \t").empty());
  EXPECT_EQ(KTSplitKeepEmpty("a||b|", '|'), (std::vector<std::string>{"a", "", "b", ""}));
  double d = -1;
  EXPECT_TRUE(KTStringToNumber("2.5e1", d));
  EXPECT_EQ(d, 25.0);
  // Parsing refuses empty input, leading or trailing spaces, trailing characters, nan and a value
  // beyond double range.
  for (const char* bad : {"", " 1", "1 ", "1x", "x", "nan", "1e400"})
    EXPECT_FALSE(KTStringToNumber(bad, d)) << bad;
  unsigned u = 0;
  EXPECT_FALSE(KTStringToNumber("-3", u));
  // 4294967296 is one past the largest 32-bit unsigned, so it is refused while 4294967295 is
  // accepted.
  EXPECT_FALSE(KTStringToNumber("4294967296", u));
  EXPECT_TRUE(KTStringToNumber("4294967295", u));
  // Formatting writes 0.5 and 2 without trailing zeros and the double 0.1 as 0.1.
  EXPECT_EQ(KTNumberToString(0.5f), "0.5");
  EXPECT_EQ(KTNumberToString(2.0f), "2");
  EXPECT_EQ(KTNumberToString(0.1), "0.1");
}
