// libcurl, loaded the first time the program calls it.  libcurl brings
// some 25 libraries (TLS, the name resolver, compression, LDAP, SSH ...);
// mapping and relocating them cost the window's start a noticeable part
// of its time though no request is made before a click.  The functions of
// libcurl's interface the client calls are defined here: each hands its
// call to libcurl's own, resolved from the library when the first of them
// is called.  They are not exported, so libcurl's calls to its own
// interface stay its own.  Without the library every one fails as libcurl
// does when it cannot do its work: no handle, or an error code.
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <mutex>

namespace pixharbor {
namespace {

struct CurlApi {
  CURLcode (*global_init)(long);
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL*);
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  CURLHcode (*easy_header)(CURL*, const char*, size_t, unsigned int, int, curl_header**);
  const char* (*easy_strerror)(CURLcode);
  void (*free)(void*);
  CURLM* (*multi_init)();
  CURLMcode (*multi_cleanup)(CURLM*);
  CURLMcode (*multi_setopt)(CURLM*, CURLMoption, ...);
  CURLMcode (*multi_add_handle)(CURLM*, CURL*);
  CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
  CURLMcode (*multi_perform)(CURLM*, int*);
  CURLMcode (*multi_poll)(CURLM*, curl_waitfd[], unsigned int, int, int*);
  CURLMsg* (*multi_info_read)(CURLM*, int*);
  CURLSH* (*share_init)();
  CURLSHcode (*share_setopt)(CURLSH*, CURLSHoption, ...);
  CURLSHcode (*share_cleanup)(CURLSH*);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
  CURLU* (*url)();
  void (*url_cleanup)(CURLU*);
  CURLUcode (*url_get)(CURLU*, CURLUPart, char**, unsigned int);
  CURLUcode (*url_set)(CURLU*, CURLUPart, const char*, unsigned int);
};

template <typename Function>
bool Resolve(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

// libcurl's functions; nullptr when the library or one of them is missing.
const CurlApi* Api() {
  static std::once_flag once;
  static CurlApi api;
  static bool loaded = false;
  std::call_once(once, [] {
    // Never closed: handles and callbacks may live until the process ends.
    void* library = dlopen(PIXHARBOR_CURL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return;
    loaded = Resolve(library, "curl_global_init", api.global_init) &&
             Resolve(library, "curl_easy_init", api.easy_init) &&
             Resolve(library, "curl_easy_cleanup", api.easy_cleanup) &&
             Resolve(library, "curl_easy_setopt", api.easy_setopt) &&
             Resolve(library, "curl_easy_getinfo", api.easy_getinfo) &&
             Resolve(library, "curl_easy_header", api.easy_header) &&
             Resolve(library, "curl_easy_strerror", api.easy_strerror) && Resolve(library, "curl_free", api.free) &&
             Resolve(library, "curl_multi_init", api.multi_init) &&
             Resolve(library, "curl_multi_cleanup", api.multi_cleanup) &&
             Resolve(library, "curl_multi_setopt", api.multi_setopt) &&
             Resolve(library, "curl_multi_add_handle", api.multi_add_handle) &&
             Resolve(library, "curl_multi_remove_handle", api.multi_remove_handle) &&
             Resolve(library, "curl_multi_perform", api.multi_perform) &&
             Resolve(library, "curl_multi_poll", api.multi_poll) &&
             Resolve(library, "curl_multi_info_read", api.multi_info_read) &&
             Resolve(library, "curl_share_init", api.share_init) &&
             Resolve(library, "curl_share_setopt", api.share_setopt) &&
             Resolve(library, "curl_share_cleanup", api.share_cleanup) &&
             Resolve(library, "curl_slist_append", api.slist_append) &&
             Resolve(library, "curl_slist_free_all", api.slist_free_all) && Resolve(library, "curl_url", api.url) &&
             Resolve(library, "curl_url_cleanup", api.url_cleanup) && Resolve(library, "curl_url_get", api.url_get) &&
             Resolve(library, "curl_url_set", api.url_set);
  });
  return loaded ? &api : nullptr;
}

}  // namespace
}  // namespace pixharbor

using pixharbor::Api;

// The names are libcurl's; the definitions stay inside the program.
#pragma GCC visibility push(hidden)

extern "C" {

CURLcode(curl_global_init)(long flags) {
  const auto* api = Api();
  return api != nullptr ? api->global_init(flags) : CURLE_FAILED_INIT;
}

CURL*(curl_easy_init)() {
  const auto* api = Api();
  return api != nullptr ? api->easy_init() : nullptr;
}

void(curl_easy_cleanup)(CURL* handle) {
  if (handle != nullptr) Api()->easy_cleanup(handle);
}

// The one argument after the option is passed on as the type libcurl
// reads for that option, which the option's number tells.
CURLcode(curl_easy_setopt)(CURL* handle, CURLoption option, ...) {
  const auto* api = Api();
  if (api == nullptr || handle == nullptr) return CURLE_BAD_FUNCTION_ARGUMENT;
  va_list arguments;
  va_start(arguments, option);
  CURLcode result;
  if (option < CURLOPTTYPE_OBJECTPOINT)
    result = api->easy_setopt(handle, option, va_arg(arguments, long));
  else if (option < CURLOPTTYPE_OFF_T)
    result = api->easy_setopt(handle, option, va_arg(arguments, void*));
  else if (option < CURLOPTTYPE_BLOB)
    result = api->easy_setopt(handle, option, va_arg(arguments, curl_off_t));
  else
    result = api->easy_setopt(handle, option, va_arg(arguments, void*));
  va_end(arguments);
  return result;
}

CURLcode(curl_easy_getinfo)(CURL* handle, CURLINFO info, ...) {
  const auto* api = Api();
  if (api == nullptr || handle == nullptr) return CURLE_BAD_FUNCTION_ARGUMENT;
  va_list arguments;
  va_start(arguments, info);
  // Every piece of information is written through a pointer.
  const CURLcode result = api->easy_getinfo(handle, info, va_arg(arguments, void*));
  va_end(arguments);
  return result;
}

CURLHcode(curl_easy_header)(CURL* handle, const char* name, size_t index, unsigned int origin, int request,
                            curl_header** header) {
  return handle != nullptr ? Api()->easy_header(handle, name, index, origin, request, header) : CURLHE_BAD_ARGUMENT;
}

const char*(curl_easy_strerror)(CURLcode code) {
  const auto* api = Api();
  return api != nullptr ? api->easy_strerror(code) : "Failed initialization";
}

void(curl_free)(void* pointer) {
  if (pointer != nullptr) Api()->free(pointer);
}

CURLM*(curl_multi_init)() {
  const auto* api = Api();
  return api != nullptr ? api->multi_init() : nullptr;
}

CURLMcode(curl_multi_cleanup)(CURLM* multi) {
  return multi != nullptr ? Api()->multi_cleanup(multi) : CURLM_BAD_HANDLE;
}

CURLMcode(curl_multi_setopt)(CURLM* multi, CURLMoption option, ...) {
  if (multi == nullptr) return CURLM_BAD_HANDLE;
  const auto* api = Api();
  va_list arguments;
  va_start(arguments, option);
  CURLMcode result;
  if (option < CURLOPTTYPE_OBJECTPOINT)
    result = api->multi_setopt(multi, option, va_arg(arguments, long));
  else if (option < CURLOPTTYPE_OFF_T)
    result = api->multi_setopt(multi, option, va_arg(arguments, void*));
  else
    result = api->multi_setopt(multi, option, va_arg(arguments, curl_off_t));
  va_end(arguments);
  return result;
}

CURLMcode(curl_multi_add_handle)(CURLM* multi, CURL* handle) {
  return multi != nullptr ? Api()->multi_add_handle(multi, handle) : CURLM_BAD_HANDLE;
}

CURLMcode(curl_multi_remove_handle)(CURLM* multi, CURL* handle) {
  return multi != nullptr ? Api()->multi_remove_handle(multi, handle) : CURLM_BAD_HANDLE;
}

CURLMcode(curl_multi_perform)(CURLM* multi, int* running) {
  return multi != nullptr ? Api()->multi_perform(multi, running) : CURLM_BAD_HANDLE;
}

CURLMcode(curl_multi_poll)(CURLM* multi, curl_waitfd extra[], unsigned int extraCount, int timeoutMs, int* ready) {
  return multi != nullptr ? Api()->multi_poll(multi, extra, extraCount, timeoutMs, ready) : CURLM_BAD_HANDLE;
}

CURLMsg*(curl_multi_info_read)(CURLM* multi, int* queued) {
  return multi != nullptr ? Api()->multi_info_read(multi, queued) : nullptr;
}

CURLSH*(curl_share_init)() {
  const auto* api = Api();
  return api != nullptr ? api->share_init() : nullptr;
}

CURLSHcode(curl_share_setopt)(CURLSH* share, CURLSHoption option, ...) {
  if (share == nullptr) return CURLSHE_INVALID;
  const auto* api = Api();
  va_list arguments;
  va_start(arguments, option);
  CURLSHcode result;
  // What to share or stop sharing is an int; the rest are pointers.
  if (option == CURLSHOPT_SHARE || option == CURLSHOPT_UNSHARE)
    result = api->share_setopt(share, option, va_arg(arguments, int));
  else
    result = api->share_setopt(share, option, va_arg(arguments, void*));
  va_end(arguments);
  return result;
}

CURLSHcode(curl_share_cleanup)(CURLSH* share) {
  return share != nullptr ? Api()->share_cleanup(share) : CURLSHE_INVALID;
}

curl_slist*(curl_slist_append)(curl_slist* list, const char* text) {
  const auto* api = Api();
  return api != nullptr ? api->slist_append(list, text) : nullptr;
}

void(curl_slist_free_all)(curl_slist* list) {
  if (list != nullptr) Api()->slist_free_all(list);
}

CURLU*(curl_url)() {
  const auto* api = Api();
  return api != nullptr ? api->url() : nullptr;
}

void(curl_url_cleanup)(CURLU* url) {
  if (url != nullptr) Api()->url_cleanup(url);
}

CURLUcode(curl_url_get)(CURLU* url, CURLUPart part, char** text, unsigned int flags) {
  return url != nullptr ? Api()->url_get(url, part, text, flags) : CURLUE_BAD_HANDLE;
}

CURLUcode(curl_url_set)(CURLU* url, CURLUPart part, const char* text, unsigned int flags) {
  return url != nullptr ? Api()->url_set(url, part, text, flags) : CURLUE_BAD_HANDLE;
}

}  // extern "C"

#pragma GCC visibility pop
