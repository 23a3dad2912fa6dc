// Every libcurl handle of the HTTP client sits in one of these guards from
// the moment it is created, so that no way out of a function leaks one and
// none is released twice: easy, multi and share handles, header and name
// lists, parsed addresses, and the texts libcurl hands out.
//
// Only the handle types are declared here, as curl/curl.h declares them, so
// that a header which holds a handle does not bring libcurl to its users.
#pragma once

#include <memory>

typedef void CURL;
typedef void CURLM;
typedef void CURLSH;
struct curl_slist;
struct Curl_URL;
typedef struct Curl_URL CURLU;

namespace pixharbor {

// curl_easy_cleanup.  An easy handle still in a multi handle must be taken
// out first (MultiMembership).
struct EasyDeleter {
  void operator()(CURL* easy) const;
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

// curl_multi_cleanup.  The easy handles in it are not cleaned up with it.
struct MultiDeleter {
  void operator()(CURLM* multi) const;
};
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

// curl_share_cleanup.  libcurl refuses it while an easy handle still uses
// the share, so the share must outlive its users.
struct ShareDeleter {
  void operator()(CURLSH* share) const;
};
using ShareHandle = std::unique_ptr<CURLSH, ShareDeleter>;

// curl_slist_free_all: header lines, CURLOPT_RESOLVE entries.  libcurl
// reads an option's list without copying it, so the list must outlive the
// transfer that uses it.
struct ListDeleter {
  void operator()(curl_slist* list) const;
};
using CurlList = std::unique_ptr<curl_slist, ListDeleter>;

// curl_url_cleanup.
struct UrlDeleter {
  void operator()(CURLU* url) const;
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// Appends a copy of `line` to `list`.  False when libcurl is out of
// memory; the list is then as it was, and still owned.
bool AppendToList(CurlList& list, const char* line);

// Text that libcurl allocates for its caller (the parts curl_url_get
// writes), freed with curl_free.
class CurlText {
 public:
  CurlText() = default;
  ~CurlText();
  CurlText(const CurlText&) = delete;
  CurlText& operator=(const CurlText&) = delete;

  // Where libcurl is to write the text; any text held before is freed.
  char** Out();
  // Null while libcurl has written none.
  const char* Get() const { return text_; }

 private:
  char* text_ = nullptr;
};

// An easy handle's place in a multi handle.  libcurl requires the easy
// handle to be taken out again before either handle is cleaned up, so the
// guard must go before both.
class MultiMembership {
 public:
  MultiMembership(CURLM* multi, CURL* easy);
  ~MultiMembership();
  MultiMembership(const MultiMembership&) = delete;
  MultiMembership& operator=(const MultiMembership&) = delete;

  // False when libcurl refused to add the easy handle.
  bool Added() const { return added_; }

 private:
  CURLM* multi_;
  CURL* easy_;
  bool added_;
};

}  // namespace pixharbor
