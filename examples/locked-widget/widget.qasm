; A widget written to play on its own: its scripts speak of _root. It locks its root, so
; when another movie loads it into a clip, _root still means the widget, and its marks
; land on its own panel rather than on the movie that loaded it.
movie version=8 rect=0,3000,0,2000 rate=12
shape 1 form=3 bounds=0,3000,0,2000
  fill solid #3070C0FF
  style move=0,0 fill0=1
  edge 3000 0
  edge 0 2000
  edge -3000 0
  edge 0 -2000
end
place2 1 id=1
script
  ; this._lockroot = true;
  push "this"
  VarRead
  push "_lockroot" true
  MemberWrite
  ; count = 3; title stays the loader's
  push "_root"
  VarRead
  push "count" 3
  MemberWrite
  push "widget: _root is "
  push "_root"
  VarRead
  ValueAdd
  TraceValue
  push "widget: _target is "
  push "_target"
  VarRead
  ValueAdd
  TraceValue
  push "widget: the loader's title is "
  push "_level0"
  VarRead
  push "title"
  MemberRead
  ValueAdd
  TraceValue
  ; var m = _root.createEmptyMovieClip("mark", 1); a yellow square on the panel
  push "m"
  push 1 "mark" 2 "_root"
  VarRead
  push "createEmptyMovieClip"
  MethodCall
  VarWrite
  push 100 16765000 2 "m"
  VarRead
  push "beginFill"
  MethodCall
  Discard
  push 20 20 2 "m"
  VarRead
  push "moveTo"
  MethodCall
  Discard
  push 20 80 2 "m"
  VarRead
  push "lineTo"
  MethodCall
  Discard
  push 80 80 2 "m"
  VarRead
  push "lineTo"
  MethodCall
  Discard
  push 80 20 2 "m"
  VarRead
  push "lineTo"
  MethodCall
  Discard
  push 0 "m"
  VarRead
  push "endFill"
  MethodCall
  Discard
  push "widget: mark is "
  push "m"
  VarRead
  ValueAdd
  TraceValue
  ClipStop
end
frame
