/*
 * Exercises SEIList without any layer around it: the NAL type picks the prefix or suffix list, and
 * the payload type picks the first matching message in it. FakeSei supplies messages whose tag
 * shows which one a lookup returned, and tagOf reads that tag back.
 */
#include "Bitstream/PCCSei.h"

#include <gtest/gtest.h>

#include <memory>

namespace pcc {
namespace {

// Minimal messages of two payload types for exercising the list alone.
template <SeiPayloadType TYPE>
class FakeSei : public SEI {
 public:
  explicit FakeSei(int tag = 0) : m_tag(tag) {}
  SeiPayloadType getPayloadType() const override { return TYPE; }
  int m_tag;
};

using Smoothing = FakeSei<GEOMETRY_SMOOTHING>;
using Reserved = FakeSei<RESERVED_SEI_MESSAGE>;

// The cast is valid only for smoothing messages, so pass results of GEOMETRY_SMOOTHING lookups
// only. Null becomes -1, a tag no message here carries.
int tagOf(const SEI* sei) { return sei ? static_cast<const Smoothing*>(sei)->m_tag : -1; }

TEST(SEIList, PrefixAndSuffixLookupsByNalType) {
  SEIList list;
  list.getSeiPrefix().push_back(std::make_shared<Smoothing>(1));
  list.getSeiPrefix().push_back(std::make_shared<Smoothing>(2));
  list.getSeiSuffix().push_back(std::make_shared<Smoothing>(3));
  for (int32_t nal : {NAL_PREFIX_NSEI, NAL_PREFIX_ESEI}) {
    EXPECT_EQ(tagOf(list.findMessage(nal, GEOMETRY_SMOOTHING)), 1) << nal;  // the earlier of two
    EXPECT_EQ(tagOf(list.getMessage(nal, GEOMETRY_SMOOTHING)), 1) << nal;
    EXPECT_TRUE(list.seiIsPresent(nal, GEOMETRY_SMOOTHING));
  }
  for (int32_t nal : {NAL_SUFFIX_NSEI, NAL_SUFFIX_ESEI}) {
    EXPECT_EQ(tagOf(list.findMessage(nal, GEOMETRY_SMOOTHING)), 3) << nal;
    EXPECT_TRUE(list.seiIsPresent(nal, GEOMETRY_SMOOTHING));
  }
  // Any other NAL type searches the suffix list, and is never "present".
  EXPECT_EQ(tagOf(list.findMessage(NAL_AAPS, GEOMETRY_SMOOTHING)), 3);
  EXPECT_FALSE(list.seiIsPresent(NAL_AAPS, GEOMETRY_SMOOTHING));
  EXPECT_EQ(list.findMessage(NAL_PREFIX_ESEI, ATTRIBUTE_SMOOTHING), nullptr);
  EXPECT_FALSE(list.seiIsPresent(NAL_PREFIX_ESEI, ATTRIBUTE_SMOOTHING));
}

TEST(SEIList, ReservedMessageAnswersOnlyForItsOwnType) {
  SEIList list;
  list.getSeiPrefix().push_back(std::make_shared<Reserved>());
  EXPECT_TRUE(list.seiIsPresent(NAL_PREFIX_ESEI, RESERVED_SEI_MESSAGE));
  // A reserved message must not act as a catch-all for other payload types, whether below or above
  // its own value.
  for (int32_t type : {0, 11, 19, 65, 66, 67}) {
    EXPECT_FALSE(list.seiIsPresent(NAL_PREFIX_ESEI, type)) << type;
  }
}

TEST(SEIList, SetSeiPrefixSharesTheMessages) {
  SEIList pending;
  pending.getSeiPrefix().push_back(std::make_shared<Smoothing>(7));
  SEIList layer;
  layer.getSeiSuffix().push_back(std::make_shared<Smoothing>(8));
  layer.setSeiPrefix(pending.getSeiPrefix());
  const SEI* shared = pending.getSeiPrefix()[0].get();
  // Clearing the source drops its references, yet the message lives on through the layer's own
  // shared pointer. The unchanged address shows that the message itself was not copied, and tag 8
  // below that the suffix list was left alone.
  pending.getSeiPrefix().clear();
  ASSERT_EQ(layer.getSeiPrefix().size(), 1u);
  EXPECT_EQ(layer.getSeiPrefix()[0].get(), shared);
  EXPECT_EQ(tagOf(layer.findMessage(NAL_PREFIX_NSEI, GEOMETRY_SMOOTHING)), 7);
  EXPECT_EQ(tagOf(layer.findMessage(NAL_SUFFIX_NSEI, GEOMETRY_SMOOTHING)), 8);
}

}  // namespace
}  // namespace pcc
