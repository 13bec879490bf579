// The browser board's hub: what a viewer that joins gets, and when one is let go.
#include "tools/web/web_hub.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(WebHub, AViewerWhoJoinsLateGetsTheWholePlotAndStays) {
  web::Hub hub;
  hub.publish_state("{}");
  for (size_t i = 0; i < web::kProbeHistory + 50; ++i) hub.publish_probe("{\"t\":" + std::to_string(i) + "}");
  std::string why;
  auto v = hub.join(&why);
  ASSERT_TRUE(v) << why;
  hub.publish_probe("{\"t\":9999}");
  std::vector<std::string> got;
  ASSERT_TRUE(hub.take(v, &got, 0)) << "a viewer given a long history must not be taken for a slow one";
  ASSERT_EQ(got.size(), 3u);  // the state, the history in one message, the new point
  EXPECT_EQ(got[1].rfind("event: probes\ndata: [{\"t\":50},", 0), 0u) << got[1].substr(0, 60);
  EXPECT_NE(got[1].find("{\"t\":649}]"), std::string::npos) << "the last ten minutes, no more";
  EXPECT_EQ(got[2], "event: probe\ndata: {\"t\":9999}\n\n");
}

TEST(WebHub, AViewerThatStopsReadingIsLetGoAndANinthIsRefused) {
  web::Hub hub;
  std::string why;
  std::vector<std::shared_ptr<web::Viewer>> in;
  for (int i = 0; i < web::kMaxViewers; ++i) in.push_back(hub.join(&why));
  EXPECT_FALSE(hub.join(&why));
  EXPECT_EQ(why, "too many viewers");
  std::vector<std::string> got;
  for (size_t i = 0; i <= web::kMaxViewerBacklog; ++i) {
    hub.publish_state("{\"n\":" + std::to_string(i) + "}");
    if (i % 100 == 0) {
      ASSERT_TRUE(hub.take(in[0], &got, 0));  // the first reads now and then
    }
  }
  EXPECT_TRUE(hub.take(in[0], &got, 0));
  EXPECT_FALSE(hub.take(in[1], &got, 0)) << "512 messages behind";
  hub.leave(in[1]);
  EXPECT_TRUE(hub.join(&why)) << "its place is free again";
}

}  // namespace
