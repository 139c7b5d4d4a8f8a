# QScintilla for the Windows build, from Debian's source package (qscintilla2),
# which tools/windows-build.sh unpacks: a static library of the editor, the
# Scintilla core and its lexers. The log colours nothing, but the editor links
# the lexer catalogue in at construction. qsciprinter.cpp is left out because
# the Qt for MinGW has no PrintSupport.
set(CT_QSCINTILLA_SOURCE_DIR "" CACHE PATH "QScintilla's unpacked sources (Debian: qscintilla2)")
if(NOT EXISTS "${CT_QSCINTILLA_SOURCE_DIR}/src/qsciscintilla.cpp")
  message(FATAL_ERROR "QScintilla sources not found: set CT_QSCINTILLA_SOURCE_DIR "
                      "(tools/windows-build.sh unpacks them)")
endif()
set(qsci ${CT_QSCINTILLA_SOURCE_DIR})
file(GLOB qsci_sources ${qsci}/src/*.cpp ${qsci}/scintilla/src/*.cpp ${qsci}/scintilla/lexlib/*.cpp
     ${qsci}/scintilla/lexers/*.cpp)
# The Qt classes of the lexers are only for setting up syntax colouring, which
# nothing here calls; MacPasteboardMime is for macOS.
list(FILTER qsci_sources EXCLUDE REGEX "/(qsciprinter|MacPasteboardMime|qscilexer[a-z0-9]+)\\.cpp$")
# moc scans the headers with Q_OBJECT, which sit apart from their sources.
file(GLOB qsci_headers ${qsci}/src/Qsci/*.h ${qsci}/src/*.h)
list(FILTER qsci_headers EXCLUDE REGEX "/(qsciprinter|qscilexer[a-z0-9]+)\\.h$")

add_library(ct_qscintilla STATIC ${qsci_sources} ${qsci_headers})
set_target_properties(ct_qscintilla PROPERTIES AUTOMOC ON AUTOUIC OFF)
target_include_directories(ct_qscintilla SYSTEM PUBLIC ${qsci}/src)
target_include_directories(ct_qscintilla PRIVATE ${qsci}/scintilla/include
                           ${qsci}/scintilla/lexlib ${qsci}/scintilla/src)
target_compile_definitions(ct_qscintilla PRIVATE SCINTILLA_QT SCI_LEXER INCLUDE_DEPRECATED_FEATURES)
# Their code, their warnings: not ours to fix or to fail on.
target_compile_options(ct_qscintilla PRIVATE -w)
target_link_libraries(ct_qscintilla PUBLIC Qt6::Widgets)
