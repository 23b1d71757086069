// The consent store's apps, read from a fake registry.
#include "protection/consent.h"

#include <gtest/gtest.h>

#include "platform/registry_fake.h"
#include "protection/protection_fixture.h"

namespace norvel::protection {
namespace {

// Fills a fake registry with one key per service and app, then checks the JSON that permissions()
// builds from it. The test goes from no store, through an empty one, to one with packaged apps and
// NonPackaged programs; each stage adds to the same registry, so their order matters.
class ConsentTest : public testing::ProtectionHome {};

TEST_F(ConsentTest, PermissionsFromTheConsentStore) {
  platform::FakeRegistry registry;
  platform::ScopedRegistry use(registry);
  EXPECT_EQ(permissions(windows()), std::nullopt);
  EXPECT_EQ(permissions(linux_env()), std::nullopt);

  const std::string store = "Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore";
  // ASSERT_TRUE returns only from this lambda, so a failed write marks the test as failed but lets
  // the later lines run.
  auto set = [&](const std::string& key, const std::string& value) {
    ASSERT_TRUE(registry.create_key(platform::RegistryHive::current_user, store + "\\" + key));
    ASSERT_TRUE(registry.write_value(platform::RegistryHive::current_user, store + "\\" + key, "Value",
                                     {platform::registry_type::string, platform::string_bytes(value)}));
  };
  ASSERT_TRUE(registry.create_key(platform::RegistryHive::current_user, store));
  EXPECT_EQ(json::compact(json::Value(permissions(windows()))), "[]");

  set("webcam\\Microsoft.WindowsCamera_8wekyb3d8bbwe", "Allow");
  set("webcam\\Contoso.Denied_abc", "Deny");
  set("webcam\\NonPackaged\\C:#Program Files#Zoom#zoom.exe", "Deny");
  set("webcam\\NonPackaged\\C:#A#app.exe", "Allow");
  set("webcam\\NonPackaged\\C:#B#App.exe", "Allow");
  set("webcam\\Plain", "Allow");
  set("microphone\\Contoso.Denied_abc", "Deny");
  set("location\\NonPackaged\\C:#M1#Ébano.exe", "Allow");
  set("location\\NonPackaged\\C:#M2#ébano.exe", "Allow");
  // A packaged Deny drops the app, so microphone vanishes, while zoom is listed despite its Deny.
  // Sorting ignores case; app and App merge, but Ébano and ébano stay apart.
  EXPECT_EQ(json::compact(json::Value(permissions(windows()))),
            R"([{"service":"webcam","title":"Cámara","apps":["app","Plain","WindowsCamera","zoom"],"settings_url":"ms-settings:privacy-webcam"},)"
            R"({"service":"location","title":"Ubicación","apps":["Ébano","ébano"],"settings_url":"ms-settings:privacy-location"}])");
}

}  // namespace
}  // namespace norvel::protection
