// Test support: a real HTTP client (libcurl) for driving servers on loopback ports.
// One call is one connection; safe to use from several test threads.
#pragma once

#include <curl/curl.h>

#include <cctype>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quillstone_server::testing {

// The result of one request. A status of 0 together with a non-empty error means libcurl failed
// before a response arrived.
struct HttpReply {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;
  std::string error;  // libcurl's error text when the request failed (status 0)

  // Callers must pass lower-case names. The first matching header is returned. An absent header
  // returns an empty string, so use has_header to tell absent from empty.
  std::string header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
      if (k == name) return v;
    }
    return {};
  }
  bool has_header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
      if (k == name) return true;
    }
    return false;
  }
};

// Appends each chunk of the body. Returning a count other than size*n would make libcurl abort the
// transfer.
inline std::size_t http_reply_body(char* data, std::size_t size, std::size_t n, void* user) {
  static_cast<HttpReply*>(user)->body.append(data, size * n);
  return size * n;
}

// libcurl calls this once per raw header line, including the status line and the blank line that
// ends the headers; that blank line has no colon and is ignored.
inline std::size_t http_reply_header(char* data, std::size_t size, std::size_t n, void* user) {
  auto* reply = static_cast<HttpReply*>(user);
  std::string line(data, size * n);
  const auto colon = line.find(':');
  if (line.rfind("HTTP/", 0) == 0) {
    // Each status line clears the headers stored so far, so only the final response's headers are
    // kept.
    reply->headers.clear();  // a new status line (after 100 Continue)
  } else if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The value is trimmed of leading blanks and of trailing CR, LF and spaces. Text after the
    // first colon is kept, so values such as URLs with colons stay intact.
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(value.begin());
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.pop_back();
    reply->headers.emplace_back(std::move(name), std::move(value));
  }
  return size * n;
}

// `method` "HEAD" asks for no body; headers are "Name: value" lines.
inline HttpReply http_request(const std::string& method, const std::string& url,
                              const std::vector<std::string>& headers = {}, const std::string* body = nullptr,
                              long timeout_seconds = 60) {
  HttpReply reply;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) throw std::runtime_error("curl_easy_init failed");
  curl_slist* list = nullptr;
  for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Stops libcurl from using signals for timeouts, which is needed when several test threads call
  // this function.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout_seconds);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &http_reply_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &http_reply_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply);
  // GET is libcurl's default. Any method other than HEAD or GET is sent as a custom verb.
  if (method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (method != "GET") {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  if (body != nullptr) {
    // libcurl reads the body from the caller's string during perform, so that string must stay
    // alive until the call returns. Passing the size explicitly lets bodies containing NUL bytes
    // be sent whole.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  }
  const CURLcode rc = curl_easy_perform(curl);
  if (rc == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  } else {
    reply.error = curl_easy_strerror(rc);
    // The response code is still read after a failure and may be a partial status or 0.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  }
  // The header list is freed only after perform, because libcurl uses it during the transfer.
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  return reply;
}

}  // namespace quillstone_server::testing
