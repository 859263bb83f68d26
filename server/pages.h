// The teacher's pages: plain HTML forms, signed in with a session cookie, each form post
// carrying its CSRF token; every text from the class is escaped.
#ifndef SERVER_PAGES_H
#define SERVER_PAGES_H

#include "app.h"

#include <map>
#include <string>
#include <vector>

std::string percentDecoded(const std::string& s);
std::string percentEncoded(const std::string& s);
// The fields of an application/x-www-form-urlencoded body or query.
std::multimap<std::string, std::string> formFields(const std::string& body);

// Answers /teacher and the paths under it; client is who asks (clientOf), for the sign-in's limit.
Response teacherPage(Store& store, const AppConfig& config, const Request& req, const std::string& path,
                     const std::string& client);

// The results page's body for the words of pack (every assigned pack's words and the words asked
// when empty): the class-by-word grid, each child's words to practise, the hardest words and the
// games per day.
std::string resultsHtml(Store& store, const std::string& pack);

#endif
