// Edit masks of fields and editors: "[!]positions[;save-literals[;blank]]" ("!999;0;0",
// "99/99/9999", "###.##.###.#"). Positions as in classifier masks: "0" required digit, "9"
// optional digit, "#" digit or sign, "A"/"a" letter, "\x" literal x, anything else literal.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/ClsMasks.h"

//! A parsed edit mask.
class TEditMask {
 public:
  //! Parses an edit mask; an empty mask has no positions and leaves texts as they are.
  explicit TEditMask(std::string_view mask);

  //! The mask text as given.
  const std::string& Text() const { return text_; }
  //! Whether the formatted text keeps the literals (second field not "0"; default true).
  bool SaveLiterals() const { return saveLiterals_; }
  //! The character shown for an unfilled position (third field; default "_").
  const std::string& Blank() const { return blank_; }
  //! Whether missing optional characters are shown as leading blanks ("!" prefix).
  bool LeadingBlanks() const { return leadingBlanks_; }
  //! The positions.
  const std::vector<Clsmasks::TMaskPosition>& Positions() const { return positions_; }
  //! Number of data positions.
  int DataCount() const;

  //! Text as the masked edit shows it: the characters of `raw` in the data positions, literals
  //! inserted, missing characters as Blank (at the start with "!", else at the end). A raw text
  //! with the literals (saved form) is walked against them; extra characters are dropped.
  std::string FormatText(std::string_view raw) const;
  //! The characters of a formatted text at the data positions (literals removed).
  std::string StripLiterals(std::string_view formatted) const;
  //! The text a field stores: FormatText, then literals removed when they are not saved.
  std::string StoredText(std::string_view raw) const;

 private:
  std::string text_;
  std::vector<Clsmasks::TMaskPosition> positions_;
  bool saveLiterals_ = true;
  std::string blank_ = "_";
  bool leadingBlanks_ = false;
};
