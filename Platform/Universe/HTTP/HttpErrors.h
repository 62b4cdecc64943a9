// The failures of the synchronous HTTP client, one empty class per condition, thrown by
// value. Http_err_SSL1 to SSL3, Http_err_SOCKET_WSOCK and Http_err_PROXY_CONNECT are
// named for callers that catch every kind; this client never throws them.
#pragma once

class Http_err_BAD_URL {};
class Http_err_PROTOCOL {};
class Http_err_SOCKET_START {};
class Http_err_MEMORY {};
class Http_err_SOCKET_CREATE {};
class Http_err_BAD_SERVERNAME {};
class Http_err_SOCKET_CONNECT {};
class Http_err_SOCKET_SEND {};
class Http_err_SOCKET_RECEIVE {};
class Http_err_SHORT_RESPONSE {};
class Http_err_AuthenticationFailed {};
class Http_err_SSL1 {};
class Http_err_SSL2 {};
class Http_err_SSL3 {};
class Http_err_SOCKET_WSOCK {};
class Http_err_PROXY_CONNECT {};
