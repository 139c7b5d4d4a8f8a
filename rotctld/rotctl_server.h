#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rotctld/listen_setting.h"
#include "rotctld/rotctl_protocol.h"

class QTcpServer;
class QTcpSocket;

// The rotator server on TCP: accepts tracking programs' connections and moves
// their bytes through a protocol session each, on the thread that owns it (the
// GUI thread, in Qt's event loop). A client that sends nothing, or half a
// line, holds up no other; one that leaves a megabyte of replies unread is cut
// off, so no buffer grows without bound.
class TRotctlServer final : public QObject {
  Q_OBJECT

 public:
  static constexpr int MaxClients = 32;

  // `log` receives the lines for the operator: where the server listens, or
  // why it cannot, and each client that comes and goes.
  TRotctlServer(rotctl::Mount& mount, std::string info, std::function<void(const std::string&)> log,
                QObject* owner = nullptr);
  ~TRotctlServer() override;

  // Starts listening as `setting` says. Logs the outcome (also on standard
  // error) and returns whether the server listens.
  bool Listen(const TListenSetting& setting);
  // The port it listens on (the one the system picked for port 0); 0 when not
  // listening.
  std::uint16_t Port() const;
  int ClientCount() const { return static_cast<int>(clients_.size()); }

 private:
  struct Client;

  void Accept();
  void Serve(QTcpSocket* socket);
  // The client of `socket`, or null once it has been forgotten.
  Client* Find(const QTcpSocket* socket) const;
  // Cuts a client off.
  void Drop(QTcpSocket* socket);
  // A client that has gone: logged, and its socket deleted.
  void Forget(QTcpSocket* socket);
  void Log(const std::string& line) const;

  rotctl::Mount& mount_;
  std::string info_;
  std::function<void(const std::string&)> log_;
  QTcpServer* server_ = nullptr;
  std::vector<std::unique_ptr<Client>> clients_;
};
