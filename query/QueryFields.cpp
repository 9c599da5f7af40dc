// Shape queries as record fields.
#include "ktshape/queryfields.h"

#include "ktshape/queryio.h"

namespace KTDataFlow {

using KTShape::KTShapeQuery;

namespace {

// Stores a shape query as the bytes of its binary query stream. The base's other ToBytes overloads
// stay usable through the using-declaration, which this override would otherwise hide.
class SQFieldType : public KTFieldType<KTShapeQuery> {
public:
  using KTFieldType<KTShapeQuery>::ToBytes;

  std::string GetName() const override { return "Chem.ShapeQuery"; }
  bool IsCacheable() const override { return true; }

  // Serialises through the binary query writer into a string stream; the field's bytes are the
  // stream's contents.
  KTBytes ToBytes(const KTShapeQuery& query) const override {
    KTPlatform::ktosstream out;
    KTShape::KTWriteShapeQuery(out, query);
    return KTBytes(out.str().begin(), out.str().end());
  }

  // Empty bytes are refused before any parsing. Otherwise the binary reader's own result decides
  // success.
  bool FromBytes(KTShapeQuery& query, const KTBytes& bytes) const override {
    if (bytes.empty())
      return false;
    KTPlatform::ktisstream in(std::string(bytes.begin(), bytes.end()));
    return KTShape::KTReadShapeQuery(in, query);
  }

  std::string Format(const KTShapeQuery&) const override { return "<KTShapeQuery>"; }

  // In JSON the bytes travel as a Base85 text wrapped in a JSON string.
  std::string BytesToJSON(const KTBytes& bytes) const override { return KTJSONString(KTBase85Encode(bytes)); }

  // Input that is not a JSON string is decoded as bare Base85 text. Text that does not decode
  // gives empty bytes rather than a partial result.
  KTBytes JSONToBytes(const std::string& json) const override {
    std::string text;
    if (!KTJSONParseString(json, text))
      text = json;
    KTBytes bytes;
    return KTBase85Decode(text, bytes) ? bytes : KTBytes();
  }
};

// Function-local statics are built on first use, so the Types::Chem references and the vector type
// all get this one object, whatever order the files are initialised in.
const SQFieldType& ShapeQueryType() {
  static const SQFieldType type;
  return type;
}

const KTVectorFieldType<KTShapeQuery>& ShapeQueryVecType() {
  static const KTVectorFieldType<KTShapeQuery> type("Chem.ShapeQueryVec", ShapeQueryType(), "shape query",
                                                    "shape queries");
  return type;
}

// Constructing registerAtLoad at static initialisation hands the registry one new handler for each
// of the two types; the unique_ptr passes ownership to the registry.
struct RegisterAtLoad {
  RegisterAtLoad() {
    KTFieldTypeHandlerRegistry& registry = KTFieldTypeHandlerRegistry::GetInstance();
    registry.RegisterHandler(std::unique_ptr<KTFieldTypeHandler>(KTInitSQFieldHandler()));
    registry.RegisterHandler(std::unique_ptr<KTFieldTypeHandler>(KTInitSQVecFieldHandler()));
  }
};
const RegisterAtLoad registerAtLoad;

} // namespace

// Each call allocates a new handler that the caller owns.
KTFieldType<KTShapeQuery>* KTInitSQFieldHandler() { return new SQFieldType(); }

KTVectorFieldType<KTShapeQuery>* KTInitSQVecFieldHandler() {
  // A new copy of the shared vector type, owned by the caller.
  return new KTVectorFieldType<KTShapeQuery>(ShapeQueryVecType());
}

namespace Types::Chem {
const KTFieldType<KTShapeQuery>& ShapeQuery = ShapeQueryType();
const KTVectorFieldType<KTShapeQuery>& ShapeQueryVec = ShapeQueryVecType();
} // namespace Types::Chem

// A field whose check reports Fixed is deleted before the cached object is set. An existing cached
// object is overwritten in place and marked dirty; otherwise a fresh copy is cached. Always
// returns true.
bool KTSetShapeQueryValue(KTRecord& record, const KTField<KTShapeQuery>& field, const KTShapeQuery& query) {
  if (record.CheckField(field) == KTFieldCheck::Fixed)
    record.DeleteField(field);
  if (std::shared_ptr<void> cached = record.GetCachedObject(field)) {
    *static_cast<KTShapeQuery*>(cached.get()) = query;
    record.MarkDirty(field);
  } else {
    record.AddCachedObject(field, std::make_shared<KTShapeQuery>(query));
  }
  return true;
}

} // namespace KTDataFlow
