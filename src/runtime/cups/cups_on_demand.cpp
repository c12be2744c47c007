// libcups is loaded when a printer first asks CUPS, not when the program
// starts: libcups with the libraries it brings (GnuTLS, Avahi, D-Bus, systemd)
// added milliseconds to every start, also of a desk that prints to a file.
// Each CUPS function the printer calls is defined here with the library's own
// declaration and hands the call on to the library's function; one that is
// not defined here fails the link until it is. Without the library every
// request fails, and the last error says why.
#include <cups/cups.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "runtime/base/on_demand_library.h"

namespace {

// The object is made on the first call and only stores the name; dlopen runs when a function is
// first looked up or present() is called. The library is not closed again, so the function
// pointers that callOnDemand keeps in its statics stay valid until the program ends.
vek::OnDemandLibrary& libcups() {
  static vek::OnDemandLibrary library("libcups.so.2");
  return library;
}

}  // namespace

using vek::callOnDemand;
using vek::callOnDemandVoid;

extern "C" {

// The template argument gives the type of the call and a cached pointer of its own for each
// function. The name in quotes must be that same function's, since the cast from dlsym checks
// nothing. The fallback is a real string because Conversation builds a std::string from it, which
// null would break.
const char* cupsServer(void) { return callOnDemand<&cupsServer>(libcups(), "cupsServer", "localhost"); }
const char* cupsUser(void) { return callOnDemand<&cupsUser>(libcups(), "cupsUser", ""); }
http_encryption_t cupsEncryption(void) {
  return callOnDemand<&cupsEncryption>(libcups(), "cupsEncryption", HTTP_ENCRYPTION_IF_REQUESTED);
}
// 631 is the port registered for IPP.
int ippPort(void) { return callOnDemand<&ippPort>(libcups(), "ippPort", 631); }
// The fallback has to be an error code, as the value 0 would mean IPP_STATUS_OK.
ipp_status_t cupsLastError(void) { return callOnDemand<&cupsLastError>(libcups(), "cupsLastError", IPP_STATUS_ERROR_INTERNAL); }
const char* cupsLastErrorString(void) {
  // The sentence is built once and kept in a static, because the caller gets a bare pointer into
  // it. It stays empty when the library did load, and then serves only if this one function is
  // missing.
  static const std::string missing = [] {
    std::string why;
    return libcups().present(&why) ? std::string() : "the printing library cannot be loaded (" + why + ")";
  }();
  return callOnDemand<&cupsLastErrorString>(libcups(), "cupsLastErrorString", missing.c_str());
}

// A null connection makes Conversation::connected() false, so CupsPrinter::find() stops before it
// builds a request.
http_t* httpConnect2(const char* host, int port, http_addrlist_t* addrlist, int family, http_encryption_t encryption,
                     int blocking, int msec, int* cancel) {
  return callOnDemand<&httpConnect2>(libcups(), "httpConnect2", static_cast<http_t*>(nullptr), host, port, addrlist,
                                     family, encryption, blocking, msec, cancel);
}
void httpClose(http_t* http) { callOnDemandVoid<&httpClose>(libcups(), "httpClose", http); }
// The callback and its argument pass through unchanged, and libcups then calls straight into
// Conversation::keepWaiting. The argument must live as long as the connection; Conversation passes
// itself, cannot be copied and closes the connection in its destructor.
void httpSetTimeout(http_t* http, double timeout, http_timeout_cb_t cb, void* user_data) {
  callOnDemandVoid<&httpSetTimeout>(libcups(), "httpSetTimeout", http, timeout, cb, user_data);
}
http_uri_status_t httpAssembleURI(http_uri_coding_t encoding, char* uri, int urilen, const char* scheme,
                                  const char* username, const char* host, int port, const char* resource) {
  return callOnDemand<&httpAssembleURI>(libcups(), "httpAssembleURI", HTTP_URI_STATUS_BAD_ARGUMENTS, encoding, uri,
                                        urilen, scheme, username, host, port, resource);
}
// As libcups has it: the resource formatted, then assembled.
http_uri_status_t httpAssembleURIf(http_uri_coding_t encoding, char* uri, int urilen, const char* scheme,
                                   const char* username, const char* host, int port, const char* resourcef, ...) {
  // A variable argument list cannot be handed on through the call template, so the formatting
  // happens here and the fixed-argument function does the rest. The name goes in unencoded, as
  // httpAssembleURI does the encoding.
  char resource[1024];
  va_list args;
  va_start(args, resourcef);
  int n = std::vsnprintf(resource, sizeof resource, resourcef, args);
  va_end(args);
  // vsnprintf returns the length the whole text needs, without the final zero, so 1023 is the
  // longest that fits. With "/printers/" taking 10, a queue name of 1013 bytes passes and one of
  // 1014 is refused rather than cut to another name.
  if (n < 0 || static_cast<size_t>(n) >= sizeof resource) {
    // Leaves an empty string for a caller that reads the buffer without looking at the status.
    if (uri && urilen > 0) *uri = '\0';
    return HTTP_URI_STATUS_OVERFLOW;
  }
  return httpAssembleURI(encoding, uri, urilen, scheme, username, host, port, resource);
}

ipp_t* ippNewRequest(ipp_op_t op) { return callOnDemand<&ippNewRequest>(libcups(), "ippNewRequest", static_cast<ipp_t*>(nullptr), op); }
// Needs no fallback: an ipp_t comes only from the library, so without it there is nothing to free.
void ippDelete(ipp_t* ipp) { callOnDemandVoid<&ippDelete>(libcups(), "ippDelete", ipp); }
// succeeded() accepts codes up to IPP_STATUS_OK_EVENTS_COMPLETE, and this fallback lies above
// that, so it counts as a failure.
ipp_status_t ippGetStatusCode(ipp_t* ipp) {
  return callOnDemand<&ippGetStatusCode>(libcups(), "ippGetStatusCode", IPP_STATUS_ERROR_INTERNAL, ipp);
}
ipp_attribute_t* ippAddBoolean(ipp_t* ipp, ipp_tag_t group, const char* name, char value) {
  return callOnDemand<&ippAddBoolean>(libcups(), "ippAddBoolean", static_cast<ipp_attribute_t*>(nullptr), ipp, group,
                                      name, value);
}
ipp_attribute_t* ippAddInteger(ipp_t* ipp, ipp_tag_t group, ipp_tag_t value_tag, const char* name, int value) {
  return callOnDemand<&ippAddInteger>(libcups(), "ippAddInteger", static_cast<ipp_attribute_t*>(nullptr), ipp, group,
                                      value_tag, name, value);
}
ipp_attribute_t* ippAddString(ipp_t* ipp, ipp_tag_t group, ipp_tag_t value_tag, const char* name, const char* language,
                              const char* value) {
  return callOnDemand<&ippAddString>(libcups(), "ippAddString", static_cast<ipp_attribute_t*>(nullptr), ipp, group,
                                     value_tag, name, language, value);
}
ipp_attribute_t* ippAddStrings(ipp_t* ipp, ipp_tag_t group, ipp_tag_t value_tag, const char* name, int num_values,
                               const char* language, const char* const* values) {
  return callOnDemand<&ippAddStrings>(libcups(), "ippAddStrings", static_cast<ipp_attribute_t*>(nullptr), ipp, group,
                                      value_tag, name, num_values, language, values);
}
// Null is also what libcups gives for an attribute the response lacks, so callers need a single
// test for both.
ipp_attribute_t* ippFindAttribute(ipp_t* ipp, const char* name, ipp_tag_t value_tag) {
  return callOnDemand<&ippFindAttribute>(libcups(), "ippFindAttribute", static_cast<ipp_attribute_t*>(nullptr), ipp,
                                         name, value_tag);
}
// 0 reads as "not in the list": find() then leaves takesText false, and a printer set to
// CupsFormat::ByQueue gets its report raw.
int ippContainsString(ipp_attribute_t* attr, const char* value) {
  return callOnDemand<&ippContainsString>(libcups(), "ippContainsString", 0, attr, value);
}
int ippGetBoolean(ipp_attribute_t* attr, int element) {
  return callOnDemand<&ippGetBoolean>(libcups(), "ippGetBoolean", 0, attr, element);
}
int ippGetCount(ipp_attribute_t* attr) { return callOnDemand<&ippGetCount>(libcups(), "ippGetCount", 0, attr); }
int ippGetInteger(ipp_attribute_t* attr, int element) {
  return callOnDemand<&ippGetInteger>(libcups(), "ippGetInteger", 0, attr, element);
}
// The string belongs to the attribute and goes when the response is deleted, so CupsPrinter copies
// it into a std::string at once.
const char* ippGetString(ipp_attribute_t* attr, int element, const char** language) {
  return callOnDemand<&ippGetString>(libcups(), "ippGetString", static_cast<const char*>(nullptr), attr, element,
                                     language);
}

// num_options is passed twice, first as the fallback and then as the argument. Handing the old
// count back matches an options array that was not touched, so count_ and options_ in JobOptions
// stay in step.
int cupsParseOptions(const char* arg, int num_options, cups_option_t** options) {
  return callOnDemand<&cupsParseOptions>(libcups(), "cupsParseOptions", num_options, arg, num_options, options);
}
// The same rule as for parsing: nothing removed means the count is unchanged. A fallback of 0
// would make JobOptions lose track of options it still has to free.
int cupsRemoveOption(const char* name, int num_options, cups_option_t** options) {
  return callOnDemand<&cupsRemoveOption>(libcups(), "cupsRemoveOption", num_options, name, num_options, options);
}
void cupsFreeOptions(int num_options, cups_option_t* options) {
  callOnDemandVoid<&cupsFreeOptions>(libcups(), "cupsFreeOptions", num_options, options);
}
// One call adds only the options that belong to group_tag, which is why JobOptions::encodeInto
// calls it once for each group.
void cupsEncodeOptions2(ipp_t* ipp, int num_options, cups_option_t* options, ipp_tag_t group_tag) {
  callOnDemandVoid<&cupsEncodeOptions2>(libcups(), "cupsEncodeOptions2", ipp, num_options, options, group_tag);
}

// This call takes over the request, so Conversation::ask() must not delete it afterwards. A plain
// hand-on would return null without honouring that, hence the test first.
ipp_t* cupsDoRequest(http_t* http, ipp_t* request, const char* resource) {
  // As libcups does, the request is freed also when it cannot be sent.
  if (!libcups().present(nullptr)) {
    ippDelete(request);
    return nullptr;
  }
  return callOnDemand<&cupsDoRequest>(libcups(), "cupsDoRequest", static_cast<ipp_t*>(nullptr), http, request,
                                      resource);
}
// Here the request stays the caller's, and ask() deletes it itself once the exchange is over. Only
// HTTP_STATUS_CONTINUE lets ask() go on to the data, so the error fallback skips both the data and
// the wait for a response.
http_status_t cupsSendRequest(http_t* http, ipp_t* request, const char* resource, size_t length) {
  return callOnDemand<&cupsSendRequest>(libcups(), "cupsSendRequest", HTTP_STATUS_ERROR, http, request, resource,
                                        length);
}
// ask() calls this once for each chunk of the document, and any status but HTTP_STATUS_CONTINUE
// ends its loop.
http_status_t cupsWriteRequestData(http_t* http, const char* buffer, size_t length) {
  return callOnDemand<&cupsWriteRequestData>(libcups(), "cupsWriteRequestData", HTTP_STATUS_ERROR, http, buffer,
                                             length);
}
// Comes last, after the request and all its data have been sent. The response is the caller's to
// delete; null makes an empty Ipp, which succeeded() takes as a failure.
ipp_t* cupsGetResponse(http_t* http, const char* resource) {
  return callOnDemand<&cupsGetResponse>(libcups(), "cupsGetResponse", static_cast<ipp_t*>(nullptr), http, resource);
}

}  // extern "C"
