; A menu of three items, each a clip that acts as a button: its frames "_up", "_over" and
; "_down" show how the pointer treats it, onRollOver and onRelease say what happened, the
; last item is switched off with `enabled = false`, and Tab walks the items with the
; focus rectangle.
movie version=6 rate=12 rect=0,6000,0,4400
background #1E2630

shape 1 form=1 bounds=0,4000,0,800
  fill solid #3A5A80
  style move=0,0 fill0=1
  edge 4000 0
  edge 0 800
  edge -4000 0
  edge 0 -800
end
shape 2 form=1 bounds=0,4000,0,800
  fill solid #5A8AC0
  style move=0,0 fill0=1
  edge 4000 0
  edge 0 800
  edge -4000 0
  edge 0 -800
end
shape 3 form=1 bounds=0,4000,0,800
  fill solid #E09030
  style move=0,0 fill0=1
  edge 4000 0
  edge 0 800
  edge -4000 0
  edge 0 -800
end

; The item: up, over and down frames; it stays where it is sent.
sprite 10
  label _up
  place 1 1
  script
    ClipStop
  end
  frame
  label _over
  remove 1
  place 2 1
  frame
  label _down
  remove 1
  place 3 1
  frame
end

place2 1 id=10 name="start" translate=1000,600
place2 2 id=10 name="options" translate=1000,1800
place2 3 id=10 name="quit" translate=1000,3000
script
  ; function said(what) { trace(what + " " + this._name); }
  FuncDefine "said" "what"
    push "what"
    VarRead
    push " " "this"
    VarRead
    push "_name"
    MemberRead
    ValueAdd
    ValueAdd
    TraceValue
  end
  ; each item: onRollOver and onRelease
  push "items" "quit" "options" "start" 3
  ArrayBuild
  VarWrite
  push "i" 0
  VarWrite
loop:
  push "i"
  VarRead
  push 3
  ValueLess
  BranchIf body
  Branch done
body:
  push "item" "items"
  VarRead
  push "i"
  VarRead
  MemberRead
  push "_root"
  VarRead
  SwapTop
  MemberRead
  VarWrite
  push "item"
  VarRead
  push "onRollOver"
  FuncDefine ""
    push "over" "this"
    VarRead
    push 2 "said"
    VarRead
    push "call"
    MethodCall
    Discard
  end
  MemberWrite
  push "item"
  VarRead
  push "onRelease"
  FuncDefine ""
    push "picked" "this"
    VarRead
    push 2 "said"
    VarRead
    push "call"
    MethodCall
    Discard
  end
  MemberWrite
  push "i" "i"
  VarRead
  Inc
  VarWrite
  Branch loop
done:
  ; the last item is not ready yet
  push "quit"
  VarRead
  push "enabled" false
  MemberWrite
  ; listen to the keys: trace each code
  push "keys" 0
  ObjectBuild
  VarWrite
  push "keys"
  VarRead
  push "onKeyDown"
  FuncDefine ""
    push "key " 0 "Key"
    VarRead
    push "getCode"
    MethodCall
    ValueAdd
    TraceValue
  end
  MemberWrite
  push "keys"
  VarRead
  push 1 "Key"
  VarRead
  push "addListener"
  MethodCall
  Discard
  ClipStop
end
frame
