/*
 * Asks a rigctld server for one signal-strength reading at a time over one TCP socket, driven only
 * by Qt signals. RequestReading marks the request pending, makes a fresh reply parser and starts
 * the timeout, then sends at once or opens a socket whose connected handler sends. Receive hands
 * the arriving bytes to the parser until it yields a reading or a failure. Both endings clear
 * pending_, reply_ and the timer before emitting, so a slot may ask again at once.
 */
#include "receiver/receiver_client.h"

#include <QTcpSocket>
#include <string_view>

namespace {

// Turns the socket's error into operator text; errors not listed use Qt's own error string after
// the "receiver: " prefix.
QString SocketReason(const QTcpSocket& socket) {
  switch (socket.error()) {
    case QAbstractSocket::ConnectionRefusedError:
      return QStringLiteral("receiver: connection refused");
    case QAbstractSocket::HostNotFoundError:
      return QStringLiteral("receiver: host not found");
    case QAbstractSocket::RemoteHostClosedError:
      return QStringLiteral("receiver: the connection was closed");
    default:
      return QStringLiteral("receiver: ") + socket.errorString();
  }
}

}  // namespace

TReceiverClient::TReceiverClient(QObject* owner, int answerTimeoutMs)
    : QObject(owner), answerTimeoutMs_(answerTimeoutMs) {
  timer_.setSingleShot(true);
  // The single-shot timer covers connecting and answering alike; 2000 ms reads "no answer within 2
  // s", and Fail closes the socket.
  connect(&timer_, &QTimer::timeout, this, [this] {
    Fail(QStringLiteral("receiver: no answer within %1 s")
             .arg(QString::number(answerTimeoutMs_ / 1000.0)));
  });
}

TReceiverClient::~TReceiverClient() {
  Close();
}

void TReceiverClient::Configure(const receiver::Endpoint& endpoint) {
  // Same server: only the error text is taken, and an open connection stays in use.
  if (endpoint.Enabled == endpoint_.Enabled && endpoint.Host == endpoint_.Host &&
      endpoint.Port == endpoint_.Port) {
    endpoint_.Error = endpoint.Error;
    return;
  }
  endpoint_ = endpoint;
  // Fail also closes; either way the next request connects to the new endpoint.
  if (pending_) {
    Fail(QStringLiteral("receiver: the receiver setting changed"));
  } else {
    Close();
  }
}

void TReceiverClient::RequestReading() {
  // The "no receiver" failure leaves pending_ false, so nothing else has to be reset.
  if (pending_) return;
  if (!endpoint_.Enabled) {
    emit Failed(QStringLiteral("no receiver"));
    return;
  }
  pending_ = true;
  // A fresh parser per request, so no part of an earlier answer line carries over.
  reply_.emplace();
  timer_.start(answerTimeoutMs_);
  if (socket_ != nullptr && socket_->state() == QAbstractSocket::ConnectedState) {
    Send();
    return;
  }
  // A connection that is neither up nor on its way is of no further use.
  Close();
  Open();
}

bool TReceiverClient::Connected() const {
  return socket_ != nullptr && socket_->state() == QAbstractSocket::ConnectedState;
}

qint64 TReceiverClient::Held() const {
  qint64 held = socket_ != nullptr ? socket_->bytesAvailable() : 0;
  if (reply_) held += static_cast<qint64>(reply_->Pending());
  return held;
}

void TReceiverClient::Open() {
  // Parented to this client; Close hands it to deleteLater.
  socket_ = new QTcpSocket(this);
  socket_->setReadBufferSize(ReadBufferSize);
  connect(socket_, &QTcpSocket::connected, this, [this] {
    // A request and its short answer: no waiting for more to send.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Sends only while a request still waits for it.
    if (pending_) Send();
  });
  connect(socket_, &QTcpSocket::readyRead, this, &TReceiverClient::Receive);
  connect(socket_, &QTcpSocket::errorOccurred, this, &TReceiverClient::SocketError);
  connect(socket_, &QTcpSocket::disconnected, this, &TReceiverClient::SocketClosed);
  socket_->connectToHost(QString::fromStdString(endpoint_.Host), endpoint_.Port);
}

void TReceiverClient::Send() {
  socket_->write(rigctl::StrengthRequest.data(),
                 static_cast<qint64>(rigctl::StrengthRequest.size()));
}

void TReceiverClient::Receive() {
  // Taken as it comes, so that Qt's buffer and the answer line are all a
  // server can make us hold.
  std::size_t fed = 0;
  while (socket_ != nullptr && socket_->bytesAvailable() > 0) {
    if (!pending_) {
      // Nothing was asked: a stream out of step with our requests is not
      // worth keeping.
      Close();
      return;
    }
    // At most ReadBufferSize bytes per pass; fed counts what the parser was given, to compare with
    // how much of it the answer line took.
    const QByteArray bytes = socket_->read(ReadBufferSize);
    fed += static_cast<std::size_t>(bytes.size());
    const rigctl::StrengthResult result =
        reply_->Feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    switch (result.state) {
      case rigctl::StrengthResult::State::NeedMore:
        continue;
      case rigctl::StrengthResult::State::Failed:
        Fail(QStringLiteral("receiver: ") + QString::fromStdString(result.reason));
        return;
      case rigctl::StrengthResult::State::Reading:
        break;
    }
    // Anything past the answer line was not asked for either.
    if (fed > reply_->Taken() || socket_->bytesAvailable() > 0) Close();
    // Cleared before the emit, so a slot that asks again at once is not ignored.
    pending_ = false;
    reply_.reset();
    timer_.stop();
    emit Reading(result.db);
    return;
  }
}

void TReceiverClient::SocketError() {
  if (socket_ == nullptr) return;
  // An answer that came just before the server closed still counts.
  Receive();
  // Receive may already have closed the socket, through Fail or unasked data, so it is checked
  // again.
  if (socket_ == nullptr) return;
  if (pending_) {
    Fail(SocketReason(*socket_));
  } else {
    Close();
  }
}

void TReceiverClient::SocketClosed() {
  if (socket_ == nullptr) return;
  Receive();
  if (socket_ == nullptr) return;
  // With no request in flight a closed connection is just dropped, with no signal.
  if (pending_) {
    Fail(QStringLiteral("receiver: the connection was closed"));
  } else {
    Close();
  }
}

void TReceiverClient::Fail(const QString& reason) {
  // Clearing the request before the emit lets a slot that gets Failed ask again at once.
  Close();
  pending_ = false;
  reply_.reset();
  timer_.stop();
  emit Failed(reason);
}

void TReceiverClient::Close() {
  if (socket_ == nullptr) return;
  // socket_ is cleared first and the socket's signals are cut from this client, so nothing more
  // reaches Receive; deleteLater because this may run inside one of the socket's own signals.
  QTcpSocket* socket = socket_;
  socket_ = nullptr;
  socket->disconnect(this);
  socket->abort();
  socket->deleteLater();
}
