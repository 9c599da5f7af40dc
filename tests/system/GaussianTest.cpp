/*
 * Exercises Gaussian records and the container that owns copies of them. The helper subclass
 * checks that CreateCopy dispatches to the derived class. The Xs helper reads x coordinates in the
 * container's iteration order, which the tests use to observe ordering after Add and Delete.
 * KTTest::CapturedReports lets the tests count and match the error messages that refused calls
 * raise.
 */
#include "TestSupport.h"

#include "platform/system/Gaussian.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

using namespace KTSystem;

namespace {

/// A derived Gaussian, to show that copies keep their class.
class TaggedGaussian : public KTGaussianBase {
public:
  // Fixes y, z, prefactor 2.7 and width 0.8 so that only x and the label vary; the container test
  // later checks that prefactor 2.7 survives a copy.
  TaggedGaussian(double x, int label) : KTGaussianBase(x, 0.0, 0.0, 2.7, 0.8), label(label) {}
  // Returning the derived type lets a copy made through CreateCopy be recovered with dynamic_cast.
  TaggedGaussian* CreateCopy() const override { return new TaggedGaussian(*this); }
  int label;
};

// Collects GetX of each element through the const iterator, so the result lists the container's
// elements in iteration order.
std::vector<double> Xs(const KTGaussianContainerBase& container) {
  std::vector<double> xs;
  for (KTIter<const KTGaussianBase> it = container.GetGaussians(); it; ++it)
    xs.push_back(it->GetX());
  return xs;
}

} // namespace

TEST(KTGaussianBase, CopiesKeepDataWhileEqualityComparesNumbersOnly) {
  // The sixth argument is the colour type; a later case changes it to 0 to show that it takes part
  // in equality.
  KTGaussianBase g(1.5, 0.0, -2.0, 2.7, 0.8, 3);
  g.SetData("molecular", true);
  std::unique_ptr<KTGaussianBase> copy(g.CreateCopy());
  EXPECT_EQ(*copy, g);
  EXPECT_TRUE(copy->GetData<bool>("molecular"));

  // Copying and then calling ClearData shows that equality still holds once the generic data is
  // gone.
  KTGaussianBase plain(g);
  plain.ClearData();
  EXPECT_EQ(plain, g) << "generic data is not part of equality";

  // Each entry alters exactly one numeric field of a fresh copy, and every one of them must break
  // equality.
  struct Change {
    const char* field;
    void (*apply)(KTGaussianBase&);
  } changes[] = {
      {"x", [](KTGaussianBase& h) { h.SetCenter(1.6, 0.0, -2.0); }},
      {"y", [](KTGaussianBase& h) { h.SetCenter(1.5, 0.1, -2.0); }},
      {"z", [](KTGaussianBase& h) { h.SetCenter(1.5, 0.0, 2.0); }},
      {"prefactor", [](KTGaussianBase& h) { h.SetPrefactor(2.8); }},
      {"width", [](KTGaussianBase& h) { h.SetWidth(0.9); }},
      {"colour type", [](KTGaussianBase& h) { h.SetColorType(0); }},
  };
  for (const Change& c : changes) {
    KTGaussianBase other(g);
    c.apply(other);
    EXPECT_NE(other, g) << c.field;
  }
}

TEST(KTGaussianContainer, KeepsInsertionOrderThroughDeleteAndStoresCopies) {
  KTGaussianContainer container;
  KTGaussianBase source(0.0, 0.0, 0.0, 2.7, 0.8);
  // One source object is reused and moved before each Add; the later move to 9.0 must not reach
  // the stored elements.
  for (double x : {3.0, 1.0, 2.0, 0.0}) {
    source.SetCenter(x, 0.0, 0.0);
    ASSERT_TRUE(container.Add(source));
  }
  source.SetCenter(9.0, 0.0, 0.0);
  EXPECT_EQ(Xs(container), (std::vector<double>{3.0, 1.0, 2.0, 0.0})) << "the container holds copies";

  // Delete the second element, reached through the container's own iterator.
  KTIter<KTGaussianBase> it = container.GetGaussians();
  // Steps to index 1 (x 1.0) and index 2 (x 2.0), keeping raw pointers to both elements.
  ++it;
  KTGaussianBase* second = &*it;
  ++it;
  KTGaussianBase* third = &*it;
  EXPECT_TRUE(container.Delete(second));
  EXPECT_EQ(container.NumGaussians(), 3u);
  EXPECT_EQ(Xs(container), (std::vector<double>{3.0, 2.0, 0.0}));
  // Writes through the pointer taken before the Delete and checks it again after the next Add, so
  // neither call may move or free the surviving elements.
  third->SetPrefactor(1.0);
  EXPECT_TRUE(container.Add(source)) << "adding keeps earlier elements where they are";
  EXPECT_EQ(third->GetPrefactor(), 1.0);
  EXPECT_EQ(Xs(container), (std::vector<double>{3.0, 2.0, 0.0, 9.0}));

  KTTest::CapturedReports reports;
  // Neither a Gaussian the container does not hold nor nullptr is deleted, and each refusal
  // reports one error.
  EXPECT_FALSE(container.Delete(&source));
  EXPECT_FALSE(container.Delete(nullptr));
  EXPECT_EQ(reports.Count(KTErrorLevel::Error), 2u);
  EXPECT_TRUE(reports.Contains("KTGaussianContainer::Delete: the Gaussian is not held by this container"))
      << reports.All();
  EXPECT_EQ(container.NumGaussians(), 4u);

  container.Clear();
  EXPECT_EQ(container.NumGaussians(), 0u);
  // After Clear the const iterator converts to false at once.
  EXPECT_FALSE(KTIter<const KTGaussianBase>(static_cast<const KTGaussianContainer&>(container).GetGaussians()));
}

TEST(KTGaussianContainer, CopiesAreDeepAndKeepClassAndData) {
  KTGaussianContainer container;
  TaggedGaussian tagged(1.0, 42);
  tagged.SetData("molecular", true);
  ASSERT_TRUE(container.Add(tagged));
  ASSERT_TRUE(container.Add(KTGaussianBase(2.0, 0.0, 0.0, 2.7, 0.8, 5)));

  // Both copies are taken before the original is altered and cleared, so any shared element would
  // show prefactor -1.0 or vanish.
  KTGaussianContainer copy(container);
  KTGaussianContainer assigned;
  // A prior element in the target checks that assignment replaces the contents rather than
  // appending, because the count must then be exactly 2.
  assigned.Add(KTGaussianBase());
  assigned = container;
  for (KTIter<KTGaussianBase> it = container.GetGaussians(); it; ++it)
    it->SetPrefactor(-1.0);
  container.Clear();

  for (const KTGaussianContainer* held : {&copy, &assigned}) {
    ASSERT_EQ(held->NumGaussians(), 2u);
    KTIter<const KTGaussianBase> it = held->GetGaussians();
    const auto* first = dynamic_cast<const TaggedGaussian*>(&*it);
    ASSERT_NE(first, nullptr) << "a copy keeps the derived class";
    EXPECT_EQ(first->label, 42);
    EXPECT_TRUE(first->GetData<bool>("molecular"));
    EXPECT_EQ(first->GetPrefactor(), 2.7);
    ++it;
    EXPECT_EQ(*it, KTGaussianBase(2.0, 0.0, 0.0, 2.7, 0.8, 5));
  }
}

TEST(KTGaussianContainer, RefusesNonFiniteGaussians) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Each entry has one non-finite field among x, z, prefactor and width; Add must refuse every one
  // and leave the container empty.
  const KTGaussianBase bad[] = {
      {nan, 0.0, 0.0, 2.7, 0.8},
      {0.0, 0.0, -inf, 2.7, 0.8},
      {0.0, 0.0, 0.0, inf, 0.8},
      {0.0, 0.0, 0.0, 2.7, nan},
  };
  KTGaussianContainer container;
  for (const KTGaussianBase& g : bad) {
    KTTest::CapturedReports reports;
    EXPECT_FALSE(container.Add(g));
    EXPECT_TRUE(reports.Contains("KTGaussianContainer::Add: ")) << reports.All();
    EXPECT_TRUE(reports.Contains("must all be finite")) << reports.All();
  }
  EXPECT_EQ(container.NumGaussians(), 0u);
}
