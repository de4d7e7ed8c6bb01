/*
 * Serves the page view's requests at the page's own origin from the embedded assets, so none of
 * them reaches the network. filter_page_files has the view raise WebResourceRequested for every
 * request under the origin, in every resource context. serve_page_file then takes the request's
 * path through own_path and looks it up in the AssetTable. It answers with the asset's bytes and
 * MIME type, or with a 404. Both carry the table's Content-Security-Policy header, and an answer
 * the runtime will not take becomes a bare 500.
 */
#include "page_files_win32.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include <shlwapi.h>

#include "com_object_win32.hpp"
#include "page_origin.hpp"
#include "text/wide_text.hpp"
#include "webview2_text_win32.hpp"

namespace quorvane::shell {
namespace {

// SHCreateMemStream takes a UINT size, so the length is clamped to UINT_MAX: a larger body would
// be cut to its first UINT_MAX bytes rather than wrap to a small count.
ComRef<IStream> memory_stream(const std::vector<std::uint8_t> &bytes) {
    return ComRef<IStream>::adopt(SHCreateMemStream(
        bytes.data(), static_cast<UINT>(std::min<std::size_t>(bytes.size(), UINT_MAX))));
}

// True only when the response is created, comes back non-null and is set on the event args. The
// headers are one UTF-8 string, joined by CRLF, widened here.
bool respond(ICoreWebView2Environment &environment,
             ICoreWebView2WebResourceRequestedEventArgs *args, IStream *body, int status,
             const wchar_t *reason, const std::string &headers) {
    ComRef<ICoreWebView2WebResourceResponse> response;
    return SUCCEEDED(environment.CreateWebResourceResponse(
               body, status, reason, widen_utf8(headers).c_str(), response.put())) &&
           response && SUCCEEDED(args->put_Response(response.get()));
}

} // namespace

std::optional<std::string> own_path(std::string_view uri) { return page_path(uri, page_origin); }

HRESULT filter_page_files(ICoreWebView2 &view) {
    const std::wstring filter = widen_utf8(page_origin) + L"/*";
    return view.AddWebResourceRequestedFilter(filter.c_str(),
                                              COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
}

HRESULT serve_page_file(ICoreWebView2Environment &environment, const AssetTable &assets,
                        ICoreWebView2WebResourceRequestedEventArgs *args) {
    ComRef<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.put())) || !request) {
        return S_OK;
    }
    LPWSTR uri = nullptr;
    request->get_Uri(&uri);
    const std::optional<std::string> path = own_path(take_text(uri));
    std::optional<ServedAsset> asset;
    if (path) {
        asset = assets.serve(*path);
    }
    std::string headers = "Content-Security-Policy: " + assets.policy();
    ComRef<IStream> body;
    // The defaults are the 404. They stand when the URI lies outside the origin or no asset has
    // that path, and the body stays empty then.
    int status = 404;
    const wchar_t *reason = L"Not Found";
    if (asset) {
        headers += "\r\nContent-Type: " + asset->mime;
        body = memory_stream(asset->body);
        status = 200;
        reason = L"OK";
    }
    // A request left unanswered would go on to the network at the page's origin: an answer that
    // fails becomes a bare 500 of our own.
    if (!respond(environment, args, body.get(), status, reason, headers)) {
        respond(environment, args, nullptr, 500, L"Internal Server Error",
                "Content-Security-Policy: " + assets.policy());
    }
    // S_OK in every case, including when neither answer could be set on the args.
    return S_OK;
}

} // namespace quorvane::shell
