// Data-flow encodings and the shape-query record fields: Base85, the write
// and read buffers, the two field types and storing queries in records.
#include "TestSupport.h"

#include "ktshape/queryfields.h"
#include "ktshape/queryio.h"

#include <gtest/gtest.h>

using namespace KTDataFlow;
using KTShape::KTShapeQuery;

namespace {

// Copies the characters of text byte for byte, embedded zeros included when the string is built
// with an explicit length.
KTBytes BytesOf(const std::string& text) { return KTBytes(text.begin(), text.end()); }

// A query with the given title and one shape Gaussian centred at (x, 0, 0).
KTShapeQuery TitledQuery(const char* title, double x) {
  KTShapeQuery q;
  q.SetTitle(title);
  q.AddShapeGaussian(KTSystem::KTGaussianBase(x, 0.0, 0.0, 2.7, 0.8));
  return q;
}

std::string Summary(const KTShapeQuery& q) {
  KTSystem::KTIter<const KTSystem::KTGaussianBase> shapes(q.GetShapeGaussians());
  return std::string(q.GetTitle()) + "/" + std::to_string(shapes.Size()) + (shapes ? "@" + std::to_string(shapes->GetX()) : "");
}

// Summarises each element in order and writes "absent" for an empty element, so the position of a
// missing query shows in the comparison.
std::string Summary(const std::vector<std::optional<KTShapeQuery>>& queries) {
  std::string text;
  for (const auto& q : queries)
    text += (q ? Summary(*q) : "absent") + ";";
  return text;
}

} // namespace

// ------------------------------------------------------------------ Base85

TEST(KTBase85, KnownVectorAndEveryLengthRoundTrip) {
  // The reference vector of the Z85 alphabet.
  EXPECT_EQ(KTBase85Encode({0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B}), "HelloWorld");
  // Encoded length is five characters per four bytes plus n%4+1 for a partial group; for n=7 that
  // is 5 + 4 = 9 and for n=255 it is 315 + 4 = 319.
  EXPECT_EQ(KTBase85Encode({}), "");
  KTBytes all;
  for (int i = 0; i < 256; ++i)
    all.push_back(static_cast<std::uint8_t>(255 - i));
  for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 255u, 256u}) {
    const KTBytes bytes(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
    const std::string text = KTBase85Encode(bytes);
    EXPECT_EQ(text.size(), n / 4 * 5 + (n % 4 ? n % 4 + 1 : 0)) << n;
    // Encoded text must hold no quote or backslash, so it can be placed in a JSON string
    // unescaped.
    EXPECT_EQ(text.find_first_of("\"\\"), std::string::npos);
    // The output starts non-empty, which shows that a successful decode replaces its contents.
    KTBytes back{1, 2, 3};
    EXPECT_TRUE(KTBase85Decode(text, back)) << n;
    EXPECT_EQ(back, bytes) << n;
  }
}

// Refused inputs include a quote and a space outside the alphabet, and lengths of 1 and 11 that
// leave a one-character remainder no byte count can produce; out must keep its old contents each
// time.
TEST(KTBase85, BadTextIsRefusedAndLeavesTheOutput) {
  for (const std::string& text : {std::string("Hello\"orld"), std::string("Hello W"), std::string("H"),
                                  std::string("HelloWorldx"), std::string("#####")}) {
    KTBytes out{7};
    EXPECT_FALSE(KTBase85Decode(text, out)) << text;
    EXPECT_EQ(out, KTBytes{7});
  }
}

// ------------------------------------------------------------------ buffers

TEST(KTBuffers, ValuesReadBackAndEveryReadIsBounded) {
  KTWriteBuffer out;
  out.WriteInt(-5);
  out.WriteBlob(BytesOf("abc"));
  out.WriteNoneBlob();
  out.WriteBlob({});
  const KTBytes bytes = out.GetBytes();
  // Expected layout: -5 as four little-endian bytes; "abc" as presence byte 1, a four-byte length
  // 3 and the content; the absent blob as a lone 0; the empty blob as 1 and a zero length. That is
  // 4 + 8 + 1 + 5 = 18 bytes.
  EXPECT_EQ(bytes, BytesOf(std::string("\xfb\xff\xff\xff" "\x01\x03\x00\x00\x00" "abc" "\x00" "\x01\x00\x00\x00\x00",
                                       18)));
  KTReadBuffer in(bytes);
  std::int32_t value = 0;
  std::optional<KTBytes> blob;
  EXPECT_TRUE(in.ReadInt(value));
  EXPECT_EQ(value, -5);
  EXPECT_TRUE(in.ReadBlob(blob));
  EXPECT_EQ(blob, BytesOf("abc"));
  EXPECT_TRUE(in.ReadBlob(blob));
  EXPECT_FALSE(blob.has_value());
  EXPECT_TRUE(in.ReadBlob(blob));
  EXPECT_EQ(blob, KTBytes{});
  EXPECT_TRUE(in.AtEnd());
  // Once at the end, every further read fails.
  EXPECT_FALSE(in.ReadBlob(blob));
  EXPECT_FALSE(in.ReadInt(value));

  // Hostile cases are a length far beyond the two bytes that follow, a presence byte that is
  // neither 0 nor 1, and a length cut short after two bytes.
  for (const std::string& bad : {std::string("\x01\xff\xff\xff\xff" "ab", 7), std::string("\x02", 1),
                                 std::string("\x01\x01\x00", 3)}) {
    const KTBytes b = BytesOf(bad);
    KTReadBuffer hostile(b);
    blob = BytesOf("kept");
    EXPECT_FALSE(hostile.ReadBlob(blob));
    // A failed blob read leaves the earlier value in place.
    EXPECT_EQ(blob, BytesOf("kept"));
  }
}

// ------------------------------------------------------------------ field types

TEST(KTShapeQueryFields, RegisteredAtLoad) {
  const KTFieldTypeHandlerRegistry& registry = KTFieldTypeHandlerRegistry::GetInstance();
  // Both handlers must be found by name in the registry without any registration call in the test.
  ASSERT_NE(registry.GetHandler("Chem.ShapeQuery"), nullptr);
  ASSERT_NE(registry.GetHandler("Chem.ShapeQueryVec"), nullptr);
  EXPECT_TRUE(registry.GetHandler("Chem.ShapeQueryVec")->IsCacheable());
  EXPECT_EQ(Types::Chem::ShapeQuery.GetName(), "Chem.ShapeQuery");
  EXPECT_EQ(Types::Chem::ShapeQueryVec.GetName(), "Chem.ShapeQueryVec");
}

TEST(KTShapeQueryFields, BytesAreTheBinaryRecord) {
  const KTShapeQuery q = TitledQuery("one", 1.5);
  KTPlatform::ktosstream record;
  ASSERT_TRUE(KTShape::KTWriteShapeQuery(record, q));
  EXPECT_EQ(Types::Chem::ShapeQuery.ToBytes(q), BytesOf(record.str()));
  EXPECT_EQ(Types::Chem::ShapeQuery.PtrToBytes(&q), BytesOf(record.str()));
  // An absent query serialises to no bytes at all.
  EXPECT_TRUE(Types::Chem::ShapeQuery.ToBytes(std::optional<KTShapeQuery>()).empty());
  EXPECT_EQ(Types::Chem::ShapeQuery.Format(q), "<KTShapeQuery>");

  KTShapeQuery back;
  // Reading the bytes back must give the same title, Gaussian count and first position.
  EXPECT_TRUE(Types::Chem::ShapeQuery.FromBytes(back, Types::Chem::ShapeQuery.ToBytes(q)));
  EXPECT_EQ(Summary(back), Summary(q));
}

TEST(KTShapeQueryFields, FromNoBytesIsFalseAndLeavesTheQuery) {
  KTShapeQuery q = TitledQuery("unchanged", 2.0);
  // Empty bytes are refused and leave the query as it was.
  EXPECT_FALSE(Types::Chem::ShapeQuery.FromBytes(q, {}));
  EXPECT_EQ(Summary(q), Summary(TitledQuery("unchanged", 2.0)));
  std::vector<std::optional<KTShapeQuery>> many{q};
  EXPECT_FALSE(Types::Chem::ShapeQueryVec.FromBytes(many, {}));
  // The vector keeps its single element when decoding fails.
  EXPECT_EQ(many.size(), 1u);
}

TEST(KTShapeQueryFields, SingleQueryJSONIsAQuotedBase85String) {
  const KTBytes bytes = Types::Chem::ShapeQuery.ToBytes(TitledQuery("json", 3.0));
  const std::string json = Types::Chem::ShapeQuery.BytesToJSON(bytes);
  // The JSON for a single query is the Base85 text of its bytes in quotes, and the reverse accepts
  // the text with or without the quotes.
  EXPECT_EQ(json, "\"" + KTBase85Encode(bytes) + "\"");
  EXPECT_EQ(Types::Chem::ShapeQuery.JSONToBytes(json), bytes);
  EXPECT_EQ(Types::Chem::ShapeQuery.JSONToBytes(KTBase85Encode(bytes)), bytes);
  // Text that is not Base85 gives no bytes.
  EXPECT_TRUE(Types::Chem::ShapeQuery.JSONToBytes("\"not base85\"").empty());
}

TEST(KTShapeQueryFields, VectorFormatCountsQueries) {
  const std::vector<std::optional<KTShapeQuery>> one{KTShapeQuery()};
  // The count includes absent elements, and exactly one query takes the singular form.
  const std::vector<std::optional<KTShapeQuery>> three{KTShapeQuery(), std::nullopt, KTShapeQuery()};
  EXPECT_EQ(Types::Chem::ShapeQueryVec.Format(three), "[3 shape queries]");
  EXPECT_EQ(Types::Chem::ShapeQueryVec.Format(one), "[1 shape query]");
  EXPECT_EQ(Types::Chem::ShapeQueryVec.Format({}), "[0 shape queries]");
}

TEST(KTShapeQueryFields, VectorBytesAndJSONRoundTripWithAbsentElements) {
  const std::vector<std::optional<KTShapeQuery>> queries{TitledQuery("a", 1.0), std::nullopt,
                                                         TitledQuery("c", 3.0)};
  const KTBytes bytes = Types::Chem::ShapeQueryVec.ToBytes(queries);
  std::vector<std::optional<KTShapeQuery>> back;
  ASSERT_TRUE(Types::Chem::ShapeQueryVec.FromBytes(back, bytes));
  EXPECT_EQ(Summary(back), Summary(queries));

  const std::string json = Types::Chem::ShapeQueryVec.BytesToJSON(bytes);
  ASSERT_EQ(json.front(), '[');
  // An absent element appears as a JSON null between the encoded neighbours.
  EXPECT_NE(json.find(",null,"), std::string::npos) << json;
  // Each present element is written as the same Base85 text a single-query field would give.
  EXPECT_NE(json.find(KTBase85Encode(Types::Chem::ShapeQuery.ToBytes(*queries[0]))), std::string::npos);
  // Records hand the field over as the member "value" of an object; the bare
  // array is taken as well.
  EXPECT_EQ(Types::Chem::ShapeQueryVec.JSONToBytes("{\"value\":" + json + "}"), bytes);
  EXPECT_EQ(Types::Chem::ShapeQueryVec.JSONToBytes(json), bytes);
}

TEST(KTShapeQueryFields, VectorRefusesHostileInput) {
  // A leading count of 0x7fffffff with no elements after it, and a count that reads as -1 when
  // taken as signed.
  const KTBytes hugeCount = BytesOf(std::string("\xff\xff\xff\x7f", 4));
  const KTBytes negative = BytesOf(std::string("\xff\xff\xff\xff", 4));
  // A count of 1 followed by one blob holding "abc", which is not a query record.
  const KTBytes badElement = BytesOf(std::string("\x01\x00\x00\x00" "\x01\x03\x00\x00\x00" "abc", 12));
  for (const KTBytes& bytes : {hugeCount, negative, badElement}) {
    std::vector<std::optional<KTShapeQuery>> values;
    EXPECT_FALSE(Types::Chem::ShapeQueryVec.FromBytes(values, bytes));
  }
  // JSON is made from the element bytes without reading them as queries.
  EXPECT_EQ(Types::Chem::ShapeQueryVec.BytesToJSON(hugeCount), "");
  EXPECT_EQ(Types::Chem::ShapeQueryVec.BytesToJSON(negative), "");
  EXPECT_EQ(Types::Chem::ShapeQueryVec.BytesToJSON(badElement), "[\"" + KTBase85Encode(BytesOf("abc")) + "\"]");
  // Refused JSON includes a non-string element, a "value" that is not an array, 100000 nested
  // brackets, and element strings whose bytes are no query record; each gives empty bytes.
  for (const std::string& json : {std::string("[1]"), std::string("{\"value\": 3}"), std::string("[\"!!\"]"),
                                  std::string(100000, '['), std::string("[\"" + KTBase85Encode({1, 2, 3, 4}) + "\"]")})
    EXPECT_TRUE(Types::Chem::ShapeQueryVec.JSONToBytes(json).empty()) << json.substr(0, 20);
}

// ------------------------------------------------------------------ records

TEST(KTShapeQueryFields, SetValueCachesUpdatesAndReplacesForeignFields) {
  KTRecord record;
  const KTField<KTShapeQuery> field("query", Types::Chem::ShapeQuery);
  // A new record does not hold the field at all.
  EXPECT_EQ(record.CheckField(field), KTFieldCheck::Absent);

  EXPECT_TRUE(KTSetShapeQueryValue(record, field, TitledQuery("first", 1.0)));
  // Setting the value stores the object itself, not its bytes.
  EXPECT_EQ(record.CheckField(field), KTFieldCheck::Cached);
  const std::shared_ptr<void> cached = record.GetCachedObject(field);
  EXPECT_TRUE(KTSetShapeQueryValue(record, field, TitledQuery("second", 2.0)));
  EXPECT_EQ(record.GetCachedObject(field), cached); // assigned in place
  KTBytes bytes;
  ASSERT_TRUE(record.GetBytes(field, bytes));
  // The bytes are made from the cached object on request and match the second value.
  EXPECT_EQ(bytes, Types::Chem::ShapeQuery.ToBytes(TitledQuery("second", 2.0)));

  // A field of the same name held with another type is replaced.
  const KTField<std::vector<std::optional<KTShapeQuery>>> vecField("query", Types::Chem::ShapeQueryVec);
  KTRecord foreign;
  foreign.SetBytes(vecField, Types::Chem::ShapeQueryVec.ToBytes({TitledQuery("v", 0.0)}));
  // The name is held with the vector type, which CheckField reports as Fixed for the single-query
  // field.
  EXPECT_EQ(foreign.CheckField(field), KTFieldCheck::Fixed);
  EXPECT_TRUE(KTSetShapeQueryValue(foreign, field, TitledQuery("third", 3.0)));
  KTShapeQuery value;
  ASSERT_TRUE(foreign.GetValue(field, value));
  EXPECT_EQ(Summary(value), Summary(TitledQuery("third", 3.0)));
  // After the replacement, the same name is held with the single-query type, so the vector field
  // is now the one reported as Fixed.
  EXPECT_EQ(foreign.CheckField(vecField), KTFieldCheck::Fixed);

  // Bytes alone are read on demand.
  KTRecord stored;
  stored.SetBytes(field, Types::Chem::ShapeQuery.ToBytes(TitledQuery("stored", 4.0)));
  // Bytes set directly stay as bytes until GetValue parses them.
  EXPECT_EQ(stored.CheckField(field), KTFieldCheck::Bytes);
  ASSERT_TRUE(stored.GetValue(field, value));
  EXPECT_EQ(Summary(value), Summary(TitledQuery("stored", 4.0)));
}
