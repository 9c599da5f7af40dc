// Shape queries as data-flow record fields: the field types
// "Chem.ShapeQuery" (one query) and "Chem.ShapeQueryVec" (a sequence of
// queries, each possibly absent), and storing a query in a record.
#pragma once

#include "ktshape/query.h"
#include "platform/dataflow/Field.h"

namespace KTDataFlow {

/// A new "Chem.ShapeQuery" field type; the caller owns it. Its bytes are the
/// binary query record (KTWriteShapeQuery); FromBytes reads them with
/// KTReadShapeQuery into the given query (not cleared first) and is false,
/// the query unchanged, for no bytes. JSON: the Base85 text of the bytes as
/// a JSON string (JSONToBytes also takes the bare text; empty bytes when it
/// does not decode). Format gives "<KTShapeQuery>".
KTFieldType<KTShape::KTShapeQuery>* KTInitSQFieldHandler();
/// A new "Chem.ShapeQueryVec" field type over Types::Chem::ShapeQuery; the
/// caller owns it. Format gives "[1 shape query]", "[3 shape queries]".
KTVectorFieldType<KTShape::KTShapeQuery>* KTInitSQVecFieldHandler();

namespace Types::Chem {
/// The library's own instances of the two field types (both are also in
/// KTFieldTypeHandlerRegistry under their names once the library is loaded).
/// Declare fields with them:
///   KTDataFlow::KTField<KTShape::KTShapeQuery> field("query", Types::Chem::ShapeQuery);
extern const KTFieldType<KTShape::KTShapeQuery>& ShapeQuery;
extern const KTVectorFieldType<KTShape::KTShapeQuery>& ShapeQueryVec;
} // namespace Types::Chem

/// Stores a copy of query as the field's value: a field held under another
/// type is deleted first; a cached query is assigned and marked dirty,
/// otherwise a shared copy is cached. Bytes are made later, when asked for.
/// Always true.
bool KTSetShapeQueryValue(KTRecord& record, const KTField<KTShape::KTShapeQuery>& field,
                          const KTShape::KTShapeQuery& query);

} // namespace KTDataFlow
