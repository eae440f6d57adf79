// The area ids of the built-in game's profiles, as the one-shot area switches of the normalisation take them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/defaults.h"
#include "config/normalize.h"

namespace {

using Ids = std::vector<std::pair<std::string, std::vector<std::string>>>;

config::Profile profile(std::string id, std::string game, std::vector<std::string> areas) {
  config::Profile p;
  p.id = std::move(id);
  p.game = std::move(game);
  for (auto& a : areas) {
    config::Area area;
    area.id = std::move(a);
    p.areas.push_back(std::move(area));
  }
  return p;
}

std::vector<std::string> with_lite(std::vector<std::string> ids) {
  for (const config::Area& a : config::lite_areas()) ids.push_back(a.id);
  return ids;
}

TEST(ProfileAreaIds, ProfilesOfTheBuiltinGame) {
  config::Config c;
  c.builtins.clear();
  c.profiles.clear();
  EXPECT_EQ(config::list_profile_area_ids(c), Ids{});

  c.profiles = {profile("mine", "gta6", {"subtitles", "chat"}), profile("caps", "GTA6", {"a"}),
                profile("spaced", "gta6 ", {"a"}), profile("other", "rdr2", {"a"})};
  c.builtins = {profile("gta6", "gta6", {"subtitles"})};
  EXPECT_EQ(config::list_profile_area_ids(c),
            (Ids{{"gta6", with_lite({"subtitles"})}, {"mine", with_lite({"subtitles", "chat"})}}));

  // an area that is already one of the extra areas is listed twice
  ASSERT_FALSE(config::lite_areas().empty());
  const std::string extra = config::lite_areas().front().id;
  c.builtins.clear();
  c.profiles = {profile("mine", "gta6", {extra})};
  const Ids got = config::list_profile_area_ids(c);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(std::count(got[0].second.begin(), got[0].second.end(), extra), 2);
}

}  // namespace
