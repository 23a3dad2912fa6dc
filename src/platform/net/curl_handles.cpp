// The release calls of libcurl's handles.
#include "platform/net/curl_handles.h"

#include <curl/curl.h>

namespace pixharbor {

void EasyDeleter::operator()(CURL* easy) const { curl_easy_cleanup(easy); }

void MultiDeleter::operator()(CURLM* multi) const { curl_multi_cleanup(multi); }

void ShareDeleter::operator()(CURLSH* share) const { curl_share_cleanup(share); }

void ListDeleter::operator()(curl_slist* list) const { curl_slist_free_all(list); }

void UrlDeleter::operator()(CURLU* url) const { curl_url_cleanup(url); }

bool AppendToList(CurlList& list, const char* line) {
  curl_slist* grown = curl_slist_append(list.get(), line);
  if (grown == nullptr) return false;
  // curl_slist_append hands back the same head, or a new list when there
  // was none: either way the list now starts at `grown`.
  (void)list.release();
  list.reset(grown);
  return true;
}

CurlText::~CurlText() { curl_free(text_); }

char** CurlText::Out() {
  curl_free(text_);
  text_ = nullptr;
  return &text_;
}

MultiMembership::MultiMembership(CURLM* multi, CURL* easy)
    : multi_(multi), easy_(easy), added_(curl_multi_add_handle(multi, easy) == CURLM_OK) {}

MultiMembership::~MultiMembership() {
  if (added_) curl_multi_remove_handle(multi_, easy_);
}

}  // namespace pixharbor
