#pragma once

typedef struct _SoupServer SoupServer;
typedef struct _SoupServerMessage SoupServerMessage;
typedef struct _GHashTable GHashTable;
typedef void* gpointer;
typedef struct _GTlsCertificate GTlsCertificate;

namespace vessa::test {

using LoopbackSoupHandler = void (*)(SoupServer*, SoupServerMessage*, const char*, GHashTable*, gpointer);

// A libsoup server with one handler for every path, listening on a free
// port of 127.0.0.1 only, over TLS with `tls` when given; throws, naming
// `who`, when it cannot listen.
struct LoopbackSoupServer {
  SoupServer* soup = nullptr;
  int port = 0;
};
LoopbackSoupServer listenOnLoopback(LoopbackSoupHandler handler, gpointer data, const char* who,
                                    GTlsCertificate* tls = nullptr);
// Stops listening and drops the server.
void closeLoopbackServer(SoupServer* soup);

}  // namespace vessa::test
