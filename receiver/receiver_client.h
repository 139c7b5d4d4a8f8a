#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>

#include "receiver/receiver_setting.h"
#include "receiver/rigctl_strength.h"

class QTcpSocket;

// The signal strength from the receiver's rigctld server, on the thread that
// owns it (the GUI thread, in Qt's event loop): nothing here waits. One TCP
// connection, opened when a reading is first asked for and kept for the next
// ones. A reading that fails closes it; the next request opens a new one.
//
// Every request ends in exactly one Reading or Failed, emitted after the
// client is ready for the next request, so a slot may ask again at once.
class TReceiverClient final : public QObject {
  Q_OBJECT

 public:
  static constexpr int DefaultAnswerTimeoutMs = 2000;
  // What Qt reads ahead of us; with the answer line's limit, all a server can
  // make us hold.
  static constexpr qint64 ReadBufferSize = 4096;

  // `answerTimeoutMs`: how long a request may go unanswered, the connecting
  // included.
  explicit TReceiverClient(QObject* owner = nullptr, int answerTimeoutMs = DefaultAnswerTimeoutMs);
  ~TReceiverClient() override;

  // The server to ask. Another endpoint than the one set closes the connection
  // to the old one; a request in flight then fails.
  void Configure(const receiver::Endpoint& endpoint);

  // Sends StrengthRequest, connecting first when there is no connection.
  // Ignored while a request is in flight. Without a server configured, fails
  // with "no receiver".
  void RequestReading();

  bool Pending() const { return pending_; }
  bool Connected() const;
  // Bytes of the server's stream held in memory: Qt's buffer and the
  // unfinished answer line.
  qint64 Held() const;

 signals:
  void Reading(double db);
  void Failed(QString reason);

 private:
  void Open();
  void Send();
  void Receive();
  void SocketError();
  void SocketClosed();
  // Ends the request in flight with `reason`, closing the connection.
  void Fail(const QString& reason);
  // Closes the connection, if any, without a word to anyone.
  void Close();

  int answerTimeoutMs_;
  receiver::Endpoint endpoint_;
  QTcpSocket* socket_ = nullptr;
  QTimer timer_;
  bool pending_ = false;
  bool sent_ = false;
  std::optional<rigctl::StrengthReply> reply_;
};
