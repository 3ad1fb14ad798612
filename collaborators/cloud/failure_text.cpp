#include "collaborators/cloud/failure_text.h"

namespace Drive::Cloud {

namespace {

bool Holds(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

std::string CertificateAdvice(const std::string& told) {
    if (Holds(told, "expired")) {
        return "Have the certificate of that server renewed, and look whether the clock of this machine is right";
    }
    if (Holds(told, "not yet valid")) return "Look whether the clock of this machine is right";
    if (Holds(told, "subject name")) return "Use the name that the certificate is made out for in the address";
    return "If it is the right server, name the file with its certificate as ca_file";
}

FailureText ProxyFailure(CURLcode code, const std::string& told) {
    if (Holds(told, "'")) {
        // The text quotes the variable, password included.
        return {HttpFailure::BadRequest, "the proxy that the environment names is no address that can be used",
                "Mend http_proxy, https_proxy or all_proxy, or take the host out of it with no_proxy"};
    }
    if (code == CURLE_COULDNT_RESOLVE_PROXY) {
        return {HttpFailure::Connection, told, "Check the name in http_proxy, https_proxy or all_proxy"};
    }
    return {HttpFailure::Connection, told,
            "Ask whoever runs the proxy that https_proxy or all_proxy names, or take the host out of it with no_proxy"};
}

FailureText ConnectionFailure(CURLcode code, const std::string& told) {
    if (Holds(told, "CONNECT tunnel failed, response 407")) {
        return {
            HttpFailure::Connection, told,
            "The proxy wants a name and a password: write them into https_proxy, as http://name:password@host:port"};
    }
    if (Holds(told, "proxy") || Holds(told, "Proxy") || Holds(told, "CONNECT tunnel")) return ProxyFailure(code, told);
    if (code == CURLE_SSL_CONNECT_ERROR) {
        return {HttpFailure::Connection, told, "Check whether the address has to begin with http or with https"};
    }
    return {HttpFailure::Connection, told, ""};
}

}  // namespace

const char* const kStrangerAdvice = "Check that the address is the right one and nothing else answers in its place";

FailureText Describe(CURLcode code, const std::string& told) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return {HttpFailure::Timeout, told, ""};
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_ISSUER_ERROR:
            return {HttpFailure::Security, told, CertificateAdvice(told)};
        case CURLE_SSL_CACERT_BADFILE:
            return {HttpFailure::Security, told,
                    "Name a file as ca_file that can be read and holds certificates in PEM form, or none"};
        case CURLE_SSL_CIPHER:
            return {HttpFailure::Security, told, ""};
        case CURLE_URL_MALFORMAT:
        case CURLE_BAD_FUNCTION_ARGUMENT:
            return {HttpFailure::BadRequest, told, "Mend the address"};
        case CURLE_UNSUPPORTED_PROTOCOL:
            return {HttpFailure::BadAnswer, "what came is no answer in HTTP", kStrangerAdvice};
        case CURLE_OUT_OF_MEMORY:
            return {HttpFailure::BadAnswer, "a line of the answer's head is too long, or there is no memory for it",
                    kStrangerAdvice};
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING:
            return {HttpFailure::BadAnswer, told, kStrangerAdvice};
        default:
            return ConnectionFailure(code, told);
    }
}

}  // namespace Drive::Cloud
