// Option sets: named groups of typed parameters with dash names
// ("-carbonRadius"), legal values and defaults. Library classes derive their
// option classes from KTOptions; the command-line tool sets the same
// parameters from its arguments, so every library option is reachable there.
//
// Setting a value the parameter does not accept reports a warning through
// KTThrow, returns false and leaves the old value in place.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace KTSystem {

/// One parameter: a dash name, a help text, and a value with its default.
class KTParameterBase {
public:
  KTParameterBase(std::string name, std::string help) : name_(std::move(name)), help_(std::move(help)) {}
  virtual ~KTParameterBase() = default;
  const std::string& GetName() const { return name_; }
  const std::string& GetHelp() const { return help_; }
  /// Parses and stores a value given as text; false (with a warning) when the
  /// text is not a legal value.
  virtual bool SetFromString(const std::string& text) = 0;
  virtual std::string GetString() const = 0;
  virtual std::string GetDefaultString() const = 0;
  /// Short description of the legal values, for help texts ("a number", "true|false").
  virtual std::string GetLegalText() const = 0;
  /// True when the current value is legal.
  virtual bool Validate() const { return true; }
  virtual void Reset() = 0;
  /// A new copy; the caller owns it.
  virtual KTParameterBase* CreateCopy() const = 0;

private:
  std::string name_;
  std::string help_;
};

/// A number within [min, max] (inclusive); double and unsigned forms below.
template <class T> class KTBoundedParameter : public KTParameterBase {
public:
  KTBoundedParameter(std::string name, T defaultValue, std::string help, T min, T max)
      : KTParameterBase(std::move(name), std::move(help)), value_(defaultValue), default_(defaultValue),
        min_(min), max_(max) {}
  T Get() const { return value_; }
  bool Set(T value);
  bool SetFromString(const std::string& text) override;
  std::string GetString() const override;
  std::string GetDefaultString() const override;
  std::string GetLegalText() const override;
  bool Validate() const override { return value_ >= min_ && value_ <= max_; }
  void Reset() override { value_ = default_; }
  KTParameterBase* CreateCopy() const override { return new KTBoundedParameter(*this); }

private:
  T value_, default_, min_, max_;
};

// Defined for these two types in Options.cpp.
extern template class KTBoundedParameter<double>;
extern template class KTBoundedParameter<unsigned>;

/// A double (unbounded unless limits are given).
class KTDoubleParameter : public KTBoundedParameter<double> {
public:
  KTDoubleParameter(std::string name, double defaultValue, std::string help = "",
                    double min = -1.0e308, double max = 1.0e308)
      : KTBoundedParameter(std::move(name), defaultValue, std::move(help), min, max) {}
  KTParameterBase* CreateCopy() const override { return new KTDoubleParameter(*this); }
};

/// An unsigned integer (any value unless limits are given).
class KTUIntParameter : public KTBoundedParameter<unsigned> {
public:
  KTUIntParameter(std::string name, unsigned defaultValue, std::string help = "", unsigned min = 0,
                  unsigned max = 4294967295u)
      : KTBoundedParameter(std::move(name), defaultValue, std::move(help), min, max) {}
  KTParameterBase* CreateCopy() const override { return new KTUIntParameter(*this); }
};

/// true or false; reads "true/false", "yes/no", "on/off", "1/0".
class KTBoolParameter : public KTParameterBase {
public:
  KTBoolParameter(std::string name, bool defaultValue, std::string help = "");
  bool Get() const { return value_; }
  bool Set(bool value) {
    value_ = value;
    return true;
  }
  bool SetFromString(const std::string& text) override;
  std::string GetString() const override { return value_ ? "true" : "false"; }
  std::string GetDefaultString() const override { return default_ ? "true" : "false"; }
  std::string GetLegalText() const override { return "true|false"; }
  void Reset() override { value_ = default_; }
  KTParameterBase* CreateCopy() const override { return new KTBoolParameter(*this); }

private:
  bool value_, default_;
};

/// One of a fixed set of words, each standing for a number
/// ("tanimoto" = 0, "overlap" = 1). Legal entries are added after construction;
/// the value is stored as the number.
class KTConstParameter : public KTParameterBase {
public:
  KTConstParameter(std::string name, unsigned defaultValue, std::string help = "");
  /// Adds a legal word and its number; returns *this for chaining.
  KTConstParameter& AddLegalEntry(const std::string& word, unsigned value);
  unsigned Get() const { return value_; }
  /// The word of the current value ("" if it has none).
  std::string GetWord() const;
  bool Set(unsigned value);
  /// Accepts a legal word (case-insensitive) or the number of a legal entry.
  bool SetFromString(const std::string& text) override;
  std::string GetString() const override { return GetWord(); }
  std::string GetDefaultString() const override;
  std::string GetLegalText() const override;
  bool Validate() const override;
  void Reset() override { value_ = default_; }
  KTParameterBase* CreateCopy() const override { return new KTConstParameter(*this); }
  const std::vector<std::pair<std::string, unsigned>>& GetLegalEntries() const { return legal_; }

private:
  bool IsLegal(unsigned value) const;
  unsigned value_, default_;
  std::vector<std::pair<std::string, unsigned>> legal_;
};

/// Free text.
class KTStringParameter : public KTParameterBase {
public:
  KTStringParameter(std::string name, std::string defaultValue, std::string help = "");
  const std::string& Get() const { return value_; }
  bool Set(const std::string& value) {
    value_ = value;
    return true;
  }
  bool SetFromString(const std::string& text) override { return Set(text); }
  std::string GetString() const override { return value_; }
  std::string GetDefaultString() const override { return default_; }
  std::string GetLegalText() const override { return "text"; }
  void Reset() override { value_ = default_; }
  KTParameterBase* CreateCopy() const override { return new KTStringParameter(*this); }

private:
  std::string value_, default_;
};

/// A titled group of parameters and nested groups. Copies are deep.
class KTOptions {
public:
  /// The two numbers are free flags kept for callers that tag their groups
  /// (for example with a display priority); the layer does not interpret them.
  explicit KTOptions(std::string title, unsigned flags1 = 0, unsigned flags2 = 0);
  KTOptions(const KTOptions& other);
  KTOptions& operator=(const KTOptions& other);
  virtual ~KTOptions();

  /// True when every parameter and nested group holds a legal value.
  virtual bool Validate() const;
  /// A new deep copy of the most derived type; the caller owns it.
  virtual KTOptions* CreateCopy() const;

  const std::string& GetTitle() const { return title_; }

  /// Adds a parameter (copied) and returns the stored one. A parameter of the
  /// same name replaces the old one.
  template <class P> P& AddParameter(const P& parameter) {
    return static_cast<P&>(Add(parameter.CreateCopy()));
  }
  /// Adds a nested group (copied); returns the stored group.
  KTOptions& AddOptions(const KTOptions& group);

  /// The parameter of that name in this group or, failing that, in nested
  /// groups (depth first); nullptr when there is none.
  KTParameterBase* GetParameter(const std::string& name);
  const KTParameterBase* GetParameter(const std::string& name) const;
  /// The nested group of that title (depth first), or nullptr.
  KTOptions* GetOptions(const std::string& title);
  const KTOptions* GetOptions(const std::string& title) const;

  /// Parameters of this group, in the order added (nested groups excluded).
  std::vector<const KTParameterBase*> GetParameters() const;
  std::vector<const KTOptions*> GetNestedOptions() const;

  /// Typed access by name. Getters return 0/false/"" and report an error
  /// when the name is missing or of another type; setters return false.
  double GetDouble(const std::string& name) const;
  bool SetDouble(const std::string& name, double value);
  unsigned GetUInt(const std::string& name) const;
  bool SetUInt(const std::string& name, unsigned value);
  bool GetBool(const std::string& name) const;
  bool SetBool(const std::string& name, bool value);
  unsigned GetConst(const std::string& name) const;
  bool SetConst(const std::string& name, unsigned value);
  std::string GetString(const std::string& name) const;
  /// Sets any parameter from text (as given on a command line).
  bool SetFromString(const std::string& name, const std::string& text);

  /// Every parameter back to its default, nested groups included.
  void Reset();
  /// A help text: one block per group, one line per parameter with its legal
  /// values and default.
  std::string GetHelpText() const;

protected:
  KTParameterBase& Add(KTParameterBase* parameter);

private:
  template <class P> const P* Typed(const std::string& name) const;
  std::string title_;
  unsigned flags1_, flags2_;
  std::vector<std::unique_ptr<KTParameterBase>> parameters_;
  std::vector<std::unique_ptr<KTOptions>> nested_;
};

} // namespace KTSystem
