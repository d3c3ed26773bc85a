// The message shown on every close of the main window: an information box captioned "信息" with
// one button "确定" that Enter, Esc and the box's close button all answer.
#pragma once

#include <QString>

class QWidget;

// "请关注微信公众号：", our public account, then " 输入本软件名字索取最新版本下载地址".
QString ClosingMessageText();

// Shows the message modally and returns when it is dismissed.
void ShowClosingMessage();
