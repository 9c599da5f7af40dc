// Copyable predicate objects, for callers that store a test and hand copies
// around (hit cut-offs, ranking orders, atom filters). CreateCopy returns a new
// object that the caller owns.
#pragma once

namespace KTSystem {

template <class T> class KTUnaryPredicate {
public:
  virtual ~KTUnaryPredicate() = default;
  virtual bool operator()(const T& value) const = 0;
  virtual KTUnaryPredicate* CreateCopy() const = 0;
};

template <class T1, class T2 = T1> class KTBinaryPredicate {
public:
  virtual ~KTBinaryPredicate() = default;
  virtual bool operator()(const T1& a, const T2& b) const = 0;
  virtual KTBinaryPredicate* CreateCopy() const = 0;
};

/// True for every value.
template <class T> class KTIsTrue : public KTUnaryPredicate<T> {
public:
  bool operator()(const T&) const override { return true; }
  KTUnaryPredicate<T>* CreateCopy() const override { return new KTIsTrue(*this); }
};

} // namespace KTSystem
