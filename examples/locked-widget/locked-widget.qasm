; A page that loads a widget (a movie beside it) into a clip of its own. The widget locks
; its root: its _root stays the widget, so it neither reads nor overwrites the page's own
; variables, and what it draws at its _root lands inside the clip.
movie version=8 rect=0,8000,0,6000 rate=12
background #E8E8E0
script
  ; title = "page"; count = "the page's own";
  push "title" "page"
  VarWrite
  push "count" "the page's own"
  VarWrite
  ; this.createEmptyMovieClip("slot", 1); slot._x = 100; slot._y = 80;
  push 1 "slot" 2 "this"
  VarRead
  push "createEmptyMovieClip"
  MethodCall
  Discard
  push "slot"
  VarRead
  push "_x" 100
  MemberWrite
  push "slot"
  VarRead
  push "_y" 80
  MemberWrite
  ; slot.loadMovie("widget.qvm");
  push "widget.qvm" 1 "slot"
  VarRead
  push "loadMovie"
  MethodCall
  Discard
end
frame
frame
script
  push "page: count is still "
  push "count"
  VarRead
  ValueAdd
  TraceValue
  push "page: the widget's count is "
  push "slot"
  VarRead
  push "count"
  MemberRead
  ValueAdd
  TraceValue
  push "page: the widget's mark is "
  push "slot"
  VarRead
  push "mark"
  MemberRead
  ValueAdd
  TraceValue
  ClipStop
end
frame
