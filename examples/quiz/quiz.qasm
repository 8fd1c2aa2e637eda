; A keyboard quiz: the questions come from an XML document built from a string, the player
; types each answer into an input field and presses Enter, which a Key listener hears.
; The last player's name and score arrive URL-encoded (as a server would send them) and
; are read with LoadVars.decode; the best score is kept in a local shared object, so a
; second run knows the first one's.
movie version=8 rect=0,8000,0,6000 rate=12
background #283040
script
  ; --- the questions
  push "doc"
  push "<?xml version=\"1.0\"?>\n<quiz title=\"Capitals\">\n  <q answer=\"Paris\" points=\"10\">France?</q>\n  <q answer=\"Rome\" points=\"20\"><![CDATA[Italy & Vatican?]]></q>\n  <!-- the hard one -->\n  <q answer=\"Oslo\" points=\"30\">Norway?</q>\n</quiz>"
  push 1 "XML"
  FuncConstruct
  VarWrite
  push "loose "
  push "doc"
  VarRead
  push "firstChild"
  MemberRead
  push "nodeType"
  MemberRead
  ValueAdd
  push " "
  ValueAdd
  push "doc"
  VarRead
  push "childNodes"
  MemberRead
  push "length"
  MemberRead
  ValueAdd
  TraceValue
  ; again without the white space between the tags
  push "doc"
  VarRead
  push "ignoreWhite" true
  MemberWrite
  push 0 "doc"
  VarRead
  push "toString"
  MethodCall
  push 1 "doc"
  VarRead
  push "parseXML"
  MethodCall
  Discard
  push "status "
  push "doc"
  VarRead
  push "status"
  MemberRead
  ValueAdd
  push " decl "
  ValueAdd
  push "doc"
  VarRead
  push "xmlDecl"
  MemberRead
  ValueAdd
  TraceValue
  push "quiz"
  push "doc"
  VarRead
  push "firstChild"
  MemberRead
  VarWrite
  push "quiz "
  push "quiz"
  VarRead
  push "nodeName"
  MemberRead
  ValueAdd
  push " '"
  ValueAdd
  push "quiz"
  VarRead
  push "attributes"
  MemberRead
  push "title"
  MemberRead
  ValueAdd
  push "' "
  ValueAdd
  push "quiz"
  VarRead
  push "childNodes"
  MemberRead
  push "length"
  MemberRead
  ValueAdd
  push " nodes, last asks "
  ValueAdd
  push "quiz"
  VarRead
  push "lastChild"
  MemberRead
  push "firstChild"
  MemberRead
  push "nodeValue"
  MemberRead
  ValueAdd
  push ", before it "
  ValueAdd
  push "quiz"
  VarRead
  push "lastChild"
  MemberRead
  push "previousSibling"
  MemberRead
  push "nodeType"
  MemberRead
  ValueAdd
  TraceValue
  push "q2"
  push "quiz"
  VarRead
  push "childNodes"
  MemberRead
  push 1
  MemberRead
  VarWrite
  push "second "
  push "q2"
  VarRead
  push "firstChild"
  MemberRead
  push "nodeValue"
  MemberRead
  ValueAdd
  push " written "
  ValueAdd
  push "q2"
  VarRead
  ValueAdd
  TraceValue

  ; --- the last player, as the server sends it
  push "last"
  push 0 "LoadVars"
  FuncConstruct
  VarWrite
  push "name=Ada+L%2E&score=30&note=caf%C3%A9&broken=%zz1&&=lost&flag"
  push 1 "last"
  VarRead
  push "decode"
  MethodCall
  Discard
  push "last player "
  push "last"
  VarRead
  push "name"
  MemberRead
  ValueAdd
  push " scored "
  ValueAdd
  push "last"
  VarRead
  push "score"
  MemberRead
  ValueAdd
  push " ("
  ValueAdd
  push "last"
  VarRead
  push "score"
  MemberRead
  TypeName
  ValueAdd
  push ") note "
  ValueAdd
  push "last"
  VarRead
  push "note"
  MemberRead
  ValueAdd
  push " broken ["
  ValueAdd
  push "last"
  VarRead
  push "broken"
  MemberRead
  ValueAdd
  push "] flag ["
  ValueAdd
  push "last"
  VarRead
  push "flag"
  MemberRead
  ValueAdd
  push "]"
  ValueAdd
  TraceValue

  ; --- the best score of earlier runs
  push "so" "quiz" 1 "SharedObject"
  VarRead
  push "getLocal"
  MethodCall
  VarWrite
  push "best"
  push "so"
  VarRead
  push "data"
  MemberRead
  push "best"
  MemberRead
  VarWrite
  push "best"
  VarRead
  push undefined
  StrictEqual
  BoolNot
  BranchIf known
  push "best"
  push 0
  VarWrite
  known:
  push "so"
  VarRead
  push "onStatus"
  FuncDefine "" "info"
    push "storage says "
    push "info"
    VarRead
    push "code"
    MemberRead
    ValueAdd
    push ", best kept "
    ValueAdd
    push "so"
    VarRead
    push "data"
    MemberRead
    push "best"
    MemberRead
    push "best"
    VarRead
    push 2 "Math"
    VarRead
    push "max"
    MethodCall
    push 1 "String"
    FuncCall
    ValueAdd
    TraceValue
  end
  MemberWrite
  push "best so far "
  push "best"
  VarRead
  ValueAdd
  TraceValue

  ; --- the fields
  push 30 360 20 20 1 "question" 6 "_root"
  VarRead
  push "createTextField"
  MethodCall
  Discard
  push "fmt"
  push true 0xFFE070 18 "_sans" 4 "TextFormat"
  FuncConstruct
  VarWrite
  push "fmt"
  VarRead
  push 1 "question"
  VarRead
  push "setNewTextFormat"
  MethodCall
  Discard
  push 28 200 80 20 2 "answer" 6 "_root"
  VarRead
  push "createTextField"
  MethodCall
  Discard
  push "answer"
  VarRead
  push "type" "input"
  MemberWrite
  push "answer"
  VarRead
  push "border" true
  MemberWrite
  push "answer"
  VarRead
  push "background" true
  MemberWrite
  push "answer"
  VarRead
  push "backgroundColor" 0xF0F0E0
  MemberWrite
  push "answer"
  VarRead
  push "maxChars" 12
  MemberWrite
  push "typed"
  push 0x202020 16 "_sans" 3 "TextFormat"
  FuncConstruct
  VarWrite
  push "typed"
  VarRead
  push "italic" true
  MemberWrite
  push "typed"
  VarRead
  push 1 "answer"
  VarRead
  push "setNewTextFormat"
  MethodCall
  Discard
  push "made "
  push 24 360 130 20 3 "status" 6 "_root"
  VarRead
  push "createTextField"
  MethodCall
  ValueAdd
  TraceValue
  push "status"
  VarRead
  push "textColor" 0xA0C0FF
  MemberWrite

  ; show(q): puts a question up
  FuncDefine "show" "q"
    push "question"
    VarRead
    push "text"
    push "q"
    VarRead
    push "firstChild"
    MemberRead
    push "nodeValue"
    MemberRead
    MemberWrite
    push "answer"
    VarRead
    push "text" ""
    MemberWrite
  end
  push "score" 0
  VarWrite
  push "current"
  push "quiz"
  VarRead
  push "firstChild"
  MemberRead
  VarWrite
  push "current"
  VarRead
  push 1 "show"
  FuncCall
  Discard
  push "f"
  push 0 "question"
  VarRead
  push "getTextFormat"
  MethodCall
  VarWrite
  push "question format "
  push "f"
  VarRead
  push "font"
  MemberRead
  ValueAdd
  push " "
  ValueAdd
  push "f"
  VarRead
  push "size"
  MemberRead
  ValueAdd
  push " bold "
  ValueAdd
  push "f"
  VarRead
  push "bold"
  MemberRead
  ValueAdd
  push " italic "
  ValueAdd
  push "f"
  VarRead
  push "italic"
  MemberRead
  ValueAdd
  push " colour "
  ValueAdd
  push 16 1 "f"
  VarRead
  push "color"
  MemberRead
  push "toString"
  MethodCall
  ValueAdd
  push " text "
  ValueAdd
  push "question"
  VarRead
  push "text"
  MemberRead
  ValueAdd
  TraceValue

  ; Enter checks the answer
  FuncDefine "check"
    push "given"
    push "answer"
    VarRead
    push "text"
    MemberRead
    LocalWrite
    push "right"
    push 0 "given"
    VarRead
    push "toLowerCase"
    MethodCall
    push 0 "current"
    VarRead
    push "attributes"
    MemberRead
    push "answer"
    MemberRead
    push "toLowerCase"
    MethodCall
    ValueEqual
    LocalWrite
    push "right"
    VarRead
    BoolNot
    BranchIf wrong
    push "score"
    push "score"
    VarRead
    push "current"
    VarRead
    push "attributes"
    MemberRead
    push "points"
    MemberRead
    push 1 "Number"
    FuncCall
    NumAdd
    VarWrite
  wrong:
    push "'"
    push "given"
    VarRead
    ValueAdd
    push "' for "
    ValueAdd
    push "current"
    VarRead
    push "attributes"
    MemberRead
    push "answer"
    MemberRead
    ValueAdd
    push ": "
    ValueAdd
    push "right"
    VarRead
    ValueAdd
    push ", score "
    ValueAdd
    push "score"
    VarRead
    ValueAdd
    TraceValue
    push "status"
    VarRead
    push "text"
    push "Score: "
    push "score"
    VarRead
    ValueAdd
    MemberWrite
    push "current"
    push "current"
    VarRead
    push "nextSibling"
    MemberRead
    VarWrite
    push "current"
    VarRead
    push null
    StrictEqual
    BranchIf over
    push "current"
    VarRead
    push 1 "show"
    FuncCall
    Discard
    FuncReturn
  over:
    push "keys"
    VarRead
    push 1 "Key"
    VarRead
    push "removeListener"
    MethodCall
    Discard
    push "question"
    VarRead
    push "text" "Done!"
    MemberWrite
    push "score"
    VarRead
    push "best"
    VarRead
    ValueGreater
    BranchIf better
    push "final score "
    push "score"
    VarRead
    ValueAdd
    push ", best stays "
    ValueAdd
    push "best"
    VarRead
    ValueAdd
    TraceValue
    FuncReturn
  better:
    push "so"
    VarRead
    push "data"
    MemberRead
    push "best"
    push "score"
    VarRead
    MemberWrite
    ; room for a long list of scores later: the player is asked once
    push "final score "
    push "score"
    VarRead
    ValueAdd
    push ", a new best; kept "
    ValueAdd
    push 200000 1 "so"
    VarRead
    push "flush"
    MethodCall
    ValueAdd
    TraceValue
  end

  push "keys"
  push 0 "Object"
  FuncConstruct
  VarWrite
  push "keys"
  VarRead
  push "onKeyDown"
  FuncDefine ""
    push 0 "Key"
    VarRead
    push "getCode"
    MethodCall
    push "Key"
    VarRead
    push "ENTER"
    MemberRead
    NumEqual
    BoolNot
    BranchIf other
    push 0 "check"
    FuncCall
    Discard
  other:
  end
  MemberWrite
  push "keys"
  VarRead
  push 1 "Key"
  VarRead
  push "addListener"
  MethodCall
  Discard
  push "answer"
  VarRead
  push 1 "Selection"
  VarRead
  push "setFocus"
  MethodCall
  Discard
  push "focus "
  push 0 "Selection"
  VarRead
  push "getFocus"
  MethodCall
  ValueAdd
  TraceValue
  ClipStop
end
frame
