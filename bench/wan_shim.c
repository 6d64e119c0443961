/* Preloaded into the emulated link's processes by bench/wan.sh.
 *
 * In vde_switch and wirefilter: every AF_UNIX datagram socket gets large buffers, or the
 * link itself drops packets between the switch and the filter.
 * In nginx: connections accepted on the ports named in WAN_PACED_PORTS (comma separated)
 * are paced to WAN_PACING_RATE bytes per second, as a CDN limits each connection. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

static void enlarge_datagram_buffers(int fd) {
  int size = 64 << 20;
  setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size);
  setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size);
}

int socket(int domain, int type, int protocol) {
  static int (*real)(int, int, int);
  if (real == NULL) real = (int (*)(int, int, int))dlsym(RTLD_NEXT, "socket");
  int fd = real(domain, type, protocol);
  if (fd >= 0 && domain == AF_UNIX && (type & 0xff) == SOCK_DGRAM) enlarge_datagram_buffers(fd);
  return fd;
}

int socketpair(int domain, int type, int protocol, int sv[2]) {
  static int (*real)(int, int, int, int[2]);
  if (real == NULL) real = (int (*)(int, int, int, int[2]))dlsym(RTLD_NEXT, "socketpair");
  int result = real(domain, type, protocol, sv);
  if (result == 0 && domain == AF_UNIX && (type & 0xff) == SOCK_DGRAM) {
    enlarge_datagram_buffers(sv[0]);
    enlarge_datagram_buffers(sv[1]);
  }
  return result;
}

static void pace_if_chosen(int fd) {
  const char* ports = getenv("WAN_PACED_PORTS");
  const char* rate_text = getenv("WAN_PACING_RATE");
  if (fd < 0 || ports == NULL || rate_text == NULL) return;
  struct sockaddr_storage local;
  socklen_t length = sizeof local;
  if (getsockname(fd, (struct sockaddr*)&local, &length) != 0) return;
  int port = 0;
  if (local.ss_family == AF_INET) port = ntohs(((struct sockaddr_in*)&local)->sin_port);
  if (local.ss_family == AF_INET6) port = ntohs(((struct sockaddr_in6*)&local)->sin6_port);
  char wanted[16];
  snprintf(wanted, sizeof wanted, "%d", port);
  char list[256];
  snprintf(list, sizeof list, "%s", ports);
  for (char* item = strtok(list, ","); item != NULL; item = strtok(NULL, ",")) {
    if (strcmp(item, wanted) == 0) {
      unsigned int rate = (unsigned int)strtoul(rate_text, NULL, 10);
      setsockopt(fd, SOL_SOCKET, SO_MAX_PACING_RATE, &rate, sizeof rate);
      return;
    }
  }
}

int accept4(int fd, struct sockaddr* address, socklen_t* length, int flags) {
  static int (*real)(int, struct sockaddr*, socklen_t*, int);
  if (real == NULL)
    real = (int (*)(int, struct sockaddr*, socklen_t*, int))dlsym(RTLD_NEXT, "accept4");
  int connection = real(fd, address, length, flags);
  pace_if_chosen(connection);
  return connection;
}

int accept(int fd, struct sockaddr* address, socklen_t* length) {
  static int (*real)(int, struct sockaddr*, socklen_t*);
  if (real == NULL) real = (int (*)(int, struct sockaddr*, socklen_t*))dlsym(RTLD_NEXT, "accept");
  int connection = real(fd, address, length);
  pace_if_chosen(connection);
  return connection;
}
