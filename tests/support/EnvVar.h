#pragma once
// An environment variable for one test or bench; its old value comes back
// afterwards. A null value unsets it.
#include <QByteArray>
#include <QtGlobal>

class EnvVar {
 public:
  EnvVar(const char* name, const QByteArray& value) : name_(name), old_(qgetenv(name)) { Set(value); }
  ~EnvVar() { Set(old_); }
  void Set(const QByteArray& value) {
    if (value.isNull()) qunsetenv(name_);
    else qputenv(name_, value);
  }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  const char* name_;
  QByteArray old_;
};
