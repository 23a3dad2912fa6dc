// libcurl loaded by the client's first call: not mapped before it, mapped
// after; and every kind of argument the option setters take reaching
// libcurl as libcurl reads it (an out-of-range value of each kind is
// refused by libcurl itself, a value in range taken).
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/net/tls_support.h"
#include "process_memory.h"

namespace pixharbor::test {
namespace {

TEST(CurlLibrary, IsLoadedByTheFirstCall) {
  // In a process of its own, started afresh: no other test has called it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const bool before = LibraryMapped("libcurl.so");
        const bool ready = LoadTlsSupport();
        const bool after = LibraryMapped("libcurl.so");
        _exit(!before && ready && after ? 0 : 1 + before * 2 + !after * 4);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(CurlLibrary, OptionsReachLibcurlAsTheTypesItReads) {
  ASSERT_TRUE(LoadTlsSupport());
  CURL* easy = curl_easy_init();
  ASSERT_NE(easy, nullptr);
  // long
  EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L), CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_MAXREDIRS, -2L), CURLE_BAD_FUNCTION_ARGUMENT);
  // curl_off_t
  EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(1) << 40), CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(-1)),
            CURLE_BAD_FUNCTION_ARGUMENT);
  // a pointer, read back
  int marker = 0;
  EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_PRIVATE, &marker), CURLE_OK);
  char* back = nullptr;
  EXPECT_EQ(curl_easy_getinfo(easy, CURLINFO_PRIVATE, &back), CURLE_OK);
  EXPECT_EQ(static_cast<void*>(back), static_cast<void*>(&marker));
  // a string
  EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_URL, "https://127.0.0.1/"), CURLE_OK);
  // a function
  const curl_write_callback write = [](char*, size_t size, size_t count, void*) { return size * count; };
  EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, write), CURLE_OK);
  // a blob
  curl_blob blob{const_cast<char*>("x"), 1, CURL_BLOB_COPY};
  EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob), CURLE_OK);
  curl_easy_cleanup(easy);

  CURLM* multi = curl_multi_init();
  ASSERT_NE(multi, nullptr);
  EXPECT_EQ(curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 4L), CURLM_OK);
  EXPECT_EQ(curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, 8L), CURLM_OK);
  EXPECT_EQ(curl_multi_cleanup(multi), CURLM_OK);

  CURLSH* share = curl_share_init();
  ASSERT_NE(share, nullptr);
  EXPECT_EQ(curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT), CURLSHE_OK);
  EXPECT_EQ(curl_share_setopt(share, CURLSHOPT_SHARE, 999), CURLSHE_BAD_OPTION);
  EXPECT_EQ(curl_share_setopt(share, CURLSHOPT_USERDATA, &marker), CURLSHE_OK);
  EXPECT_EQ(curl_share_cleanup(share), CURLSHE_OK);
}

}  // namespace
}  // namespace pixharbor::test
