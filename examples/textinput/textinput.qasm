; A note editor: a one-line title that scrolls sideways as it grows and a notes field of
; three lines that scrolls down as lines are added and back up as they are taken away.
; The keyboard does the work: Home and Shift+Right select, Ctrl+C and Ctrl+V copy and
; paste, Tab goes from the title to the notes, Enter starts a line, Backspace and Delete
; take text away. Each frame traces the fields' state when it changed.
movie version=8 rect=0,6000,0,3000 rate=12
background #FDF6E3

font 1 chars=" " device
fontinfo 1 "DejaVu Sans" chars=" "

edittext 2 bounds=0,2400,0,400 border font=1 height=240 color=#073642FF var=noteTitle text=""
edittext 3 bounds=0,2400,0,1000 border multiline wordwrap font=1 height=240 color=#073642FF var=noteBody text=""

place2 1 id=2 name="title" translate=400,300
place2 2 id=3 name="notes" translate=400,1000
script
  ; last = "";
  push "last" ""
  VarWrite
  ; _root.onEnterFrame = function () {
  ;   var state = "title [" + title.text + "] hscroll " + title.hscroll + "/" + title.maxhscroll
  ;     + " | notes " + notes.length + " chars, scroll " + notes.scroll + "/" + notes.maxscroll
  ;     + " bottom " + notes.bottomScroll + " | selection " + Selection.getBeginIndex()
  ;     + "-" + Selection.getEndIndex();
  ;   if (state != last) { trace(state); last = state; }
  ; };
  push "_root"
  VarRead
  push "onEnterFrame"
  FuncDefine ""
    push "state"
    push "title ["
    push "title"
    VarRead
    push "text"
    MemberRead
    ValueAdd
    push "] hscroll "
    ValueAdd
    push "title"
    VarRead
    push "hscroll"
    MemberRead
    ValueAdd
    push "/"
    ValueAdd
    push "title"
    VarRead
    push "maxhscroll"
    MemberRead
    ValueAdd
    push " | notes "
    ValueAdd
    push "notes"
    VarRead
    push "length"
    MemberRead
    ValueAdd
    push " chars, scroll "
    ValueAdd
    push "notes"
    VarRead
    push "scroll"
    MemberRead
    ValueAdd
    push "/"
    ValueAdd
    push "notes"
    VarRead
    push "maxscroll"
    MemberRead
    ValueAdd
    push " bottom "
    ValueAdd
    push "notes"
    VarRead
    push "bottomScroll"
    MemberRead
    ValueAdd
    push " | selection "
    ValueAdd
    push 0
    push "Selection"
    VarRead
    push "getBeginIndex"
    MethodCall
    ValueAdd
    push "-"
    ValueAdd
    push 0
    push "Selection"
    VarRead
    push "getEndIndex"
    MethodCall
    ValueAdd
    LocalWrite
    push "state"
    VarRead
    push "last"
    VarRead
    ValueEqual
    BranchIf same
    push "state"
    VarRead
    TraceValue
    push "last" "state"
    VarRead
    VarWrite
    same:
  end
  MemberWrite
  ClipStop
end
frame
