/*
 * Joins three parts into the closing text and shows it in a modal box whose only button is both
 * default and escape button.
 */
#include "app/closing_message.h"

#include <QMessageBox>
#include <QPushButton>

namespace {
constexpr char16_t kPublicAccount[] = u"tovrin_tools";
}

QString ClosingMessageText() {
  return QStringLiteral("请关注微信公众号：") + QString::fromUtf16(kPublicAccount) +
         QStringLiteral(" 输入本软件名字索取最新版本下载地址");
}

void ShowClosingMessage() {
  QMessageBox box(QMessageBox::Information, QStringLiteral("信息"), ClosingMessageText());
  // Plain text keeps the joined text from being read as markup.
  box.setTextFormat(Qt::PlainText);
  QPushButton* ok = box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
  box.exec();
}
