#include "rotctld/rotctl_server.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <iostream>

namespace {

// What Qt reads ahead of us. Every byte read is handled at once, so that no
// command a client sent before closing its side goes unhandled.
constexpr qint64 kReadBufferSize = 64 * 1024;
// Replies a client leaves unread beyond what the system buffers: it is cut
// off rather than left to fill our memory.
constexpr qint64 kMaxUnsent = 1024 * 1024;
constexpr qint64 kChunk = 4096;
// A client told to go that does not let its connection close.
constexpr int kCloseGraceMs = 1000;

std::string PeerText(const QTcpSocket& socket) {
  QHostAddress address = socket.peerAddress();
  bool isV4 = false;
  const quint32 v4 = address.toIPv4Address(&isV4);
  if (isV4) address = QHostAddress(v4);
  return ListenAddressText(address.toString().toStdString(), socket.peerPort());
}

}  // namespace

struct TRotctlServer::Client {
  Client(QTcpSocket* s, rotctl::Mount& mount, const std::string& info)
      : socket(s), session(mount, info), peer(PeerText(*s)) {}

  QTcpSocket* socket;
  rotctl::Session session;
  std::string peer;
  bool closing = false;
};

TRotctlServer::TRotctlServer(rotctl::Mount& mount, std::string info,
                             std::function<void(const std::string&)> log, QObject* owner)
    : QObject(owner), mount_(mount), info_(std::move(info)), log_(std::move(log)) {}

TRotctlServer::~TRotctlServer() {
  // The sockets are children of this object; they go with it, unannounced.
  for (const auto& client : clients_) client->socket->disconnect(this);
}

bool TRotctlServer::Listen(const TListenSetting& setting) {
  const std::string where = ListenAddressText(setting.Address, setting.Port);
  QHostAddress address;
  if (setting.Address == "localhost") {
    address = QHostAddress(QHostAddress::LocalHost);
  } else if (!address.setAddress(QString::fromStdString(setting.Address))) {
    Log("rotctld: cannot listen on " + where + ": not an IP address");
    return false;
  }
  server_ = new QTcpServer(this);
  if (!server_->listen(address, setting.Port)) {
    Log("rotctld: cannot listen on " + where + ": " + server_->errorString().toStdString());
    delete server_;
    server_ = nullptr;
    return false;
  }
  connect(server_, &QTcpServer::newConnection, this, &TRotctlServer::Accept);
  Log("rotctld: listening on " + ListenAddressText(setting.Address, server_->serverPort()));
  return true;
}

std::uint16_t TRotctlServer::Port() const {
  return server_ != nullptr ? server_->serverPort() : 0;
}

void TRotctlServer::Accept() {
  while (QTcpSocket* socket = server_->nextPendingConnection()) {
    socket->setParent(this);
    // A client that reset its connection before we took it has no address
    // left and nothing more to say or hear.
    if (socket->state() != QAbstractSocket::ConnectedState || socket->peerAddress().isNull()) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    if (clients_.size() >= static_cast<std::size_t>(MaxClients)) {
      Log("rotctld: " + PeerText(*socket) + " refused, " + std::to_string(MaxClients) +
          " clients already");
      socket->abort();
      socket->deleteLater();
      continue;
    }
    socket->setReadBufferSize(kReadBufferSize);
    // Replies are small and each is awaited: no waiting for more to send.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    clients_.push_back(std::make_unique<Client>(socket, mount_, info_));
    Log("rotctld: " + clients_.back()->peer + " connected");
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Serve(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { Forget(socket); });
    // Data may have come with the connection.
    Serve(socket);
  }
}

TRotctlServer::Client* TRotctlServer::Find(const QTcpSocket* socket) const {
  const auto it = std::find_if(clients_.begin(), clients_.end(),
                               [socket](const auto& c) { return c->socket == socket; });
  return it == clients_.end() ? nullptr : it->get();
}

void TRotctlServer::Serve(QTcpSocket* socket) {
  Client* client = Find(socket);
  if (client == nullptr || client->closing) return;
  try {
    while (socket->bytesAvailable() > 0) {
      const QByteArray bytes = socket->read(kChunk);
      std::string replies;
      const rotctl::Session::Next next =
          client->session.Feed(std::string_view(bytes.constData(), bytes.size()), replies);
      if (!replies.empty()) socket->write(replies.data(), static_cast<qint64>(replies.size()));
      // Out now rather than at the next turn of the event loop: a client that
      // closes its sending side after its last command still gets the replies,
      // which Qt would drop once it sees that close.
      socket->flush();
      // Writing can find the connection reset: Qt then reports the disconnect
      // at once, and the client is forgotten before flush returns. The socket
      // itself is only deleted later.
      client = Find(socket);
      if (client == nullptr) return;
      if (next == rotctl::Session::Next::Close) {
        client->closing = true;
        break;
      }
      if (socket->bytesToWrite() > kMaxUnsent) {
        Drop(socket);
        return;
      }
    }
  } catch (...) {
    // Nothing a client sends may take the program down; it loses its
    // connection instead.
    Drop(socket);
    return;
  }
  if (!client->closing) return;
  // The replies written so far still go out; a client that holds the
  // connection open beyond that is cut off.
  QTimer::singleShot(kCloseGraceMs, socket, [this, socket] { Drop(socket); });
  socket->disconnectFromHost();
}

void TRotctlServer::Drop(QTcpSocket* socket) {
  socket->abort();
  Forget(socket);
}

void TRotctlServer::Forget(QTcpSocket* socket) {
  const auto it = std::find_if(clients_.begin(), clients_.end(),
                               [socket](const auto& c) { return c->socket == socket; });
  if (it == clients_.end()) return;
  Log("rotctld: " + (*it)->peer + " disconnected");
  socket->disconnect(this);
  socket->deleteLater();
  clients_.erase(it);
}

void TRotctlServer::Log(const std::string& line) const {
  std::cerr << line << '\n';
  if (log_) log_(line);
}
