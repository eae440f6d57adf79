// The client of the maker's snapshot service against a loopback TLS server speaking its form.
#include "snapshot/service.h"

#include <gtest/gtest.h>

#include "fixture.h"
#include "json/reader.h"

using namespace std::chrono_literals;

namespace snapshot_test {
namespace {

using Answer = std::map<std::uint64_t, std::string>;

class SnapshotService : public SnapshotFixture {
 protected:
  // Sends the same two numbered lines and the same picture text for every key, so a test changes
  // only the key, the scripted reply or the time limit.
  base::Result<Answer> ask(std::string_view key, std::chrono::milliseconds limit = snapshot::kServiceTimeout) {
    return snapshot::ask_service(*ctx_, key, "SU1H", {{1, "Press start"}, {2, "Options"}}, limit);
  }
};

TEST_F(SnapshotService, TheBodyTheServerGets) {
  snap_reply_ = Reply{.body = R"({"lines":{"1":"ابدأ","2":"الخيارات"}})"};
  // The spaces and the line break around the key are cut off before sending: "  token-1 \n" goes
  // in and "token-1" arrives.
  const auto got = ask("  token-1 \n");
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(*got, (Answer{{1, "ابدأ"}, {2, "الخيارات"}}));
  const auto sent = snaps();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  ASSERT_NE(sent[0].header("Content-Type"), nullptr);
  EXPECT_EQ(*sent[0].header("Content-Type"), "application/json");
  const auto body = json::parse(sent[0].body);
  ASSERT_TRUE(body);
  // Exactly key, image and lines; one more field in the request fails here.
  EXPECT_EQ(body->obj().size(), 3u);
  EXPECT_EQ((*body)["key"].str(), "token-1");
  EXPECT_EQ((*body)["image"].str(), "SU1H");
  // Lines go out as an array of pairs, which keeps their order, but come back as an object keyed
  // by the number as text.
  EXPECT_EQ(json::to_string((*body)["lines"]), R"([[1,"Press start"],[2,"Options"]])");
}

TEST_F(SnapshotService, AKeyOfSpacesIsNoSignIn) {
  const auto got = ask("   ");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), snapshot::kNotSignedIn);
  EXPECT_EQ(service_->request_count(), 0u);
}

TEST_F(SnapshotService, Answers) {
  struct Case {
    Reply reply;
    std::optional<Answer> answer;  // none: the error text
    std::string error;
  };
  // Bad entries are dropped one by one and the good ones stay: "+2" reads as 2, while "x", "+",
  // "-4" and a value that is no string are skipped, as is 18446744073709551616, one more than 64
  // bits hold. A good status with an unusable body is an empty answer, not an error.
  const Case cases[] = {
      {Reply{.body = R"({"lines":{"1":"a","+2":"b","x":"c","3":5,"+":"d","-4":"e","18446744073709551616":"f"}})"},
       Answer{{1, "a"}, {2, "b"}}, ""},
      {Reply{.body = "not json"}, Answer{}, ""},
      {Reply{.body = R"({"lines":["a"]})"}, Answer{}, ""},
      {Reply{.status = 500, .body = R"({"error":5})"}, std::nullopt, std::string(snapshot::kServiceFailed)},
      {Reply{.status = 500, .body = R"({"error":"اشتراک شما تمام شده است"})"}, std::nullopt,
       "اشتراک شما تمام شده است"},
      {Reply{.status = 403, .body = "<html>"}, std::nullopt, std::string(snapshot::kServiceFailed)},
  };
  for (const Case& c : cases) {
    snap_reply_ = c.reply;
    const auto got = ask("t");
    if (c.answer) {
      ASSERT_TRUE(got) << got.error().text();
      EXPECT_EQ(*got, *c.answer) << c.reply.body;
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().text(), c.error);
    }
  }
  // A server that replies, even with status 500 or 403, has been reached, so no recheck is asked
  // for.
  EXPECT_EQ(rechecks_.load(), 0);
}

TEST_F(SnapshotService, NoAnswerAsksForOneRecheck) {
  snap_reply_ = Reply{.no_answer = true};
  auto got = ask("t");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), snapshot::kServiceSilent);
  // The count is read only after this wait, as a recheck may still be running when ask returns.
  ctx_->wait_rechecks();
  EXPECT_EQ(rechecks_.load(), 1);

  // The time limit is the call's: an answer later than it counts as none.
  snap_reply_ = Reply{.body = R"({"lines":{}})", .stall = 2s};
  got = ask("t", 300ms);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), snapshot::kServiceSilent);
}

}  // namespace
}  // namespace snapshot_test
