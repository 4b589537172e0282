#include "config/backend_client/sync_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace vessa {
namespace {

TEST(SyncSettings, the_token_goes_only_over_tls_or_to_this_computer) {
  for (const std::string url : {"wss://sync.example.com/doc", "https://sync.example.com/doc", "WSS://Sync.Example.com/doc",
                                "ws://127.0.0.1:54321/doc", "ws://localhost:8787/doc", "ws://[::1]:9000/doc",
                                "http://127.0.0.1:54321/doc"}) {
    EXPECT_TRUE(isTrustedSyncBaseUrl(url)) << url;
  }
  for (const std::string url : {"ws://sync.example.com/doc", "ws://192.168.1.5:54321/doc", "ftp://127.0.0.1/doc",
                                "wss:///doc", "sync.example.com/doc", ""}) {
    EXPECT_FALSE(isTrustedSyncBaseUrl(url)) << url;
  }
}

TEST(SyncSettings, defaults_to_the_backends_origin_on_ws_and_follows_its_own_setting) {
  ::unsetenv("VESSA_SYNC_URL");
  ::setenv("VESSA_BACKEND_URL", "http://127.0.0.1:40000/", 1);
  EXPECT_EQ(syncBaseUrlFromEnvironment(), "ws://127.0.0.1:40000/doc");
  ::setenv("VESSA_BACKEND_URL", "https://backend.example.com", 1);
  EXPECT_EQ(syncBaseUrlFromEnvironment(), "wss://backend.example.com/doc");
  ::setenv("VESSA_SYNC_URL", "wss://sync.example.com/doc", 1);
  EXPECT_EQ(syncBaseUrlFromEnvironment(), "wss://sync.example.com/doc");
  ::unsetenv("VESSA_SYNC_URL");
  ::unsetenv("VESSA_BACKEND_URL");
}

}  // namespace
}  // namespace vessa
