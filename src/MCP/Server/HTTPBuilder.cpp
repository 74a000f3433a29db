/*
 * Assembles a whole HTTP/1.1 response in one string, head first and body last.
 */
#include "MCP/Server/HTTPBuilder.h"

namespace ombrel {

std::string_view HTTPBuilder::reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 202: return "Accepted";
        case 204: return "No Content";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 413: return "Content Too Large";
        default: return "Error";
    }
}

std::string HTTPBuilder::response(int status, std::string_view body, std::string_view contentType,
                                  const Headers& extra, bool closing) {
    std::string bytes = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason(status)) + "\r\n";
    bytes += "Content-Type: " + std::string(contentType) + "\r\n";
    // The size is in bytes, as the header requires; on a kept-alive connection it tells the client
    // where this body ends and the next response begins.
    bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    bytes += closing ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    // Names and values are written as they are, so they must hold no line breaks: one would end
    // the header line early.
    for (const auto& [name, value] : extra) bytes += name + ": " + value + "\r\n";
    bytes += "\r\n";
    bytes += body;
    return bytes;
}

}  // namespace ombrel
