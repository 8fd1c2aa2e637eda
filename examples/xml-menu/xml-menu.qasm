; A menu built from an XML file beside the movie, as authors do it: an XML object with
; ignoreWhite loads menu.xml, onLoad walks the items with firstChild and nextSibling,
; reads their attributes, and fills the text field bound to the variable menuText. A
; second document built in script code is written back with toString.
movie version=8 rect=0,6000,0,4000 rate=12
background #F4F0E8
edittext 1 bounds=0,5600,0,3600 readonly noselect multiline color=#302010FF var=menuText text=""
place2 1 id=1 translate=200,200
script
  push "menu" 0 "XML"
  FuncConstruct
  VarWrite
  push "menu"
  VarRead
  push "ignoreWhite" true
  MemberWrite
  push "menu"
  VarRead
  push "onLoad"
  FuncDefine "" "ok"
    push "ok"
    VarRead
    BranchIf loaded
    push "the menu could not be loaded"
    TraceValue
    FuncReturn
    loaded:
    push "root" "this"
    VarRead
    push "firstChild"
    MemberRead
    LocalWrite
    push "text" "root"
    VarRead
    push "attributes"
    MemberRead
    push "title"
    MemberRead
    LocalWrite
    push "text"
    VarRead
    TraceValue
    push "item" "root"
    VarRead
    push "firstChild"
    MemberRead
    LocalWrite
    next:
    push "item"
    VarRead
    push null
    ValueEqual
    BranchIf done
    push "line" "item"
    VarRead
    push "attributes"
    MemberRead
    push "label"
    MemberRead
    push " -> "
    ValueAdd
    push "item"
    VarRead
    push "attributes"
    MemberRead
    push "link"
    MemberRead
    ValueAdd
    LocalWrite
    push 0 "item"
    VarRead
    push "hasChildNodes"
    MethodCall
    BoolNot
    BranchIf plain
    push "line" "line"
    VarRead
    push " ("
    ValueAdd
    push "item"
    VarRead
    push "firstChild"
    MemberRead
    push "firstChild"
    MemberRead
    push "nodeValue"
    MemberRead
    ValueAdd
    push ")"
    ValueAdd
    LocalWrite
    plain:
    push "line"
    VarRead
    TraceValue
    push "text" "text"
    VarRead
    push "\n" "line"
    VarRead
    ValueAdd
    ValueAdd
    LocalWrite
    push "item" "item"
    VarRead
    push "nextSibling"
    MemberRead
    LocalWrite
    Branch next
    done:
    push "menuText" "text"
    VarRead
    VarWrite
  end
  MemberWrite
  push "menu.xml" 1 "menu"
  VarRead
  push "load"
  MethodCall
  Discard
  ; A document made in script code and written back.
  push "order" 0 "XML"
  FuncConstruct
  VarWrite
  push "line" "item" 1 "order"
  VarRead
  push "createElement"
  MethodCall
  VarWrite
  push "line"
  VarRead
  push "attributes"
  MemberRead
  push "dish" "Soup & bread"
  MemberWrite
  push "line"
  VarRead
  push 1 "order"
  VarRead
  push "appendChild"
  MethodCall
  Discard
  push "order"
  VarRead
  TraceValue
  ClipStop
end
frame
