; The settings dialog: 215 x 138 pixels, loaded by the player into a hidden level with the
; settings site's URL. The player gives its root "inputState" (mode 0 a settings panel,
; 1 a storage request, 2 the camera and microphone question, 3 a product download, 5 the
; cross-domain question; the domain and the sizes in KB, or the product's name) and takes
; its answers through "AlertResponse".
;
; A settings panel starts on the panel stored in the global setting "panel" (0 privacy,
; 1 local storage, 2 microphone, 3 camera) and has a tab for each; the tab chosen is
; stored as the next one to show. On the privacy panel the user allows or denies the
; camera and microphone for the movie's domain, and on the local storage panel chooses
; how much the domain may store: the choice goes into the domain's settings object and
; the player is told ("allow", "klimit"). The tab shown and the choice that holds are
; marked with a bar.
movie version=8 rect=0,4300,0,2760 rate=12

background #E8E8E8

; The panel's face and border.
shape 1 form=3 bounds=0,4300,0,2760
  fill solid #F4F4F4FF
  linestyle 20 #505050FF
  style move=10,10 fill0=1 line=1
  edge 4280 0
  edge 0 2740
  edge -4280 0
  edge 0 -2740
end
; The title bar.
shape 2 form=3 bounds=0,4300,0,440
  fill solid #3A5A8CFF
  style move=20,20 fill0=1
  edge 4260 0
  edge 0 420
  edge -4260 0
  edge 0 -420
end
; A button's face.
shape 3 form=3 bounds=0,1300,0,440
  fill solid #D0D8E4FF
  linestyle 20 #3A5A8CFF
  style move=0,0 fill0=1 line=1
  edge 1300 0
  edge 0 440
  edge -1300 0
  edge 0 -440
end

; A tab's face.
shape 4 form=3 bounds=0,1000,0,380
  fill solid #D0D8E4FF
  linestyle 20 #3A5A8CFF
  style move=0,0 fill0=1 line=1
  edge 1000 0
  edge 0 380
  edge -1000 0
  edge 0 -380
end
; The marks under the tab shown and the choice that holds.
shape 6 form=3 bounds=0,1000,0,60
  fill solid #3A5A8CFF
  style move=0,0 fill0=1
  edge 1000 0
  edge 0 60
  edge -1000 0
  edge 0 -60
end
shape 7 form=3 bounds=0,820,0,60
  fill solid #3A5A8CFF
  style move=0,0 fill0=1
  edge 820 0
  edge 0 60
  edge -820 0
  edge 0 -60
end
sprite 8
  place2 1 id=6
  frame
end
sprite 9
  place2 1 id=7
  frame
end
; A choice's face.
shape 5 form=3 bounds=0,820,0,380
  fill solid #E4E8F0FF
  linestyle 20 #3A5A8CFF
  style move=0,0 fill0=1 line=1
  edge 820 0
  edge 0 380
  edge -820 0
  edge 0 -380
end

edittext 10 bounds=0,4100,0,400 readonly noselect color=#FFFFFFFF var=title text=""
edittext 11 bounds=0,3900,0,1300 readonly noselect multiline wordwrap color=#202020FF var=message text=""
edittext 12 bounds=0,1300,0,400 readonly noselect align=2 color=#202020FF var=allowCaption text=""
edittext 13 bounds=0,1300,0,400 readonly noselect align=2 color=#202020FF var=denyCaption text=""

; Allow: 1 for the camera question, "ok" for a settings panel, nothing for a download,
; else "allow".
button 20
  record uodh 3 1
  on release
    push "inputState"
    VarRead
    push "mode"
    MemberRead
    push 3
    StrictEqual
    BranchIf ignore
    push "answer" "allow"
    VarWrite
    push "inputState"
    VarRead
    push "mode"
    MemberRead
    push 2
    StrictEqual
    BranchIf privacy
    push "inputState"
    VarRead
    push "mode"
    MemberRead
    push 0
    StrictEqual
    BranchIf panel
    Branch send
    privacy:
    push "answer" 1
    VarWrite
    Branch send
    panel:
    push "answer" "ok"
    VarWrite
    send:
    push "AlertResponse" "answer"
    VarRead
    VarWrite
    ignore:
  end
end
; Deny: 0 for the camera question, "ok" (close) for a settings panel, 1 (cancelled) for a
; download, else "deny".
button 21
  record uodh 3 1
  on release
    push "answer" "deny"
    VarWrite
    push "inputState"
    VarRead
    push "mode"
    MemberRead
    push 3
    StrictEqual
    BranchIf cancel
    push "inputState"
    VarRead
    push "mode"
    MemberRead
    push 2
    StrictEqual
    BranchIf privacy
    push "inputState"
    VarRead
    push "mode"
    MemberRead
    push 0
    StrictEqual
    BranchIf panel
    Branch send
    privacy:
    push "answer" 0
    VarWrite
    Branch send
    panel:
    push "answer" "ok"
    VarWrite
    cancel:
    push "answer" 1
    VarWrite
    Branch send
    send:
    push "AlertResponse" "answer"
    VarRead
    VarWrite
  end
end

; The panel field of a settings panel.
edittext 14 bounds=0,3900,0,800 readonly noselect multiline wordwrap color=#202020FF var=panelMessage text=""

; The tabs: each shows its panel.
button 50
  record uodh 4 1
  on release
    push 0 1 "_parent"
    VarRead
    push "show"
    MethodCall
    Discard
  end
end
edittext 60 bounds=0,1000,0,380 readonly noselect align=2 color=#202020FF text="Privacy"
button 51
  record uodh 4 1
  on release
    push 1 1 "_parent"
    VarRead
    push "show"
    MethodCall
    Discard
  end
end
edittext 61 bounds=0,1000,0,380 readonly noselect align=2 color=#202020FF text="Storage"
button 52
  record uodh 4 1
  on release
    push 2 1 "_parent"
    VarRead
    push "show"
    MethodCall
    Discard
  end
end
edittext 62 bounds=0,1000,0,380 readonly noselect align=2 color=#202020FF text="Mic"
button 53
  record uodh 4 1
  on release
    push 3 1 "_parent"
    VarRead
    push "show"
    MethodCall
    Discard
  end
end
edittext 63 bounds=0,1000,0,380 readonly noselect align=2 color=#202020FF text="Camera"
sprite 70
  place2 1 id=50 translate=0,0
  place2 2 id=60 translate=0,0
  place2 3 id=51 translate=1040,0
  place2 4 id=61 translate=1040,0
  place2 5 id=52 translate=2080,0
  place2 6 id=62 translate=2080,0
  place2 7 id=53 translate=3120,0
  place2 8 id=63 translate=3120,0
  frame
end

; The local storage choices: how many KB the domain may keep (-1: nothing).
button 80
  record uodh 5 1
  on release
    push -1 1 "_parent"
    VarRead
    push "setLimit"
    MethodCall
    Discard
  end
end
edittext 90 bounds=0,820,0,380 readonly noselect align=2 color=#202020FF text="None"
button 81
  record uodh 5 1
  on release
    push 10 1 "_parent"
    VarRead
    push "setLimit"
    MethodCall
    Discard
  end
end
edittext 91 bounds=0,820,0,380 readonly noselect align=2 color=#202020FF text="10 KB"
button 82
  record uodh 5 1
  on release
    push 100 1 "_parent"
    VarRead
    push "setLimit"
    MethodCall
    Discard
  end
end
edittext 92 bounds=0,820,0,380 readonly noselect align=2 color=#202020FF text="100 KB"
button 83
  record uodh 5 1
  on release
    push 1000 1 "_parent"
    VarRead
    push "setLimit"
    MethodCall
    Discard
  end
end
edittext 93 bounds=0,820,0,380 readonly noselect align=2 color=#202020FF text="1 MB"
button 84
  record uodh 5 1
  on release
    push 10000 1 "_parent"
    VarRead
    push "setLimit"
    MethodCall
    Discard
  end
end
edittext 94 bounds=0,820,0,380 readonly noselect align=2 color=#202020FF text="10 MB"
sprite 100
  place2 1 id=80 translate=0,0
  place2 2 id=90 translate=0,0
  place2 3 id=81 translate=820,0
  place2 4 id=91 translate=820,0
  place2 5 id=82 translate=1640,0
  place2 6 id=92 translate=1640,0
  place2 7 id=83 translate=2460,0
  place2 8 id=93 translate=2460,0
  place2 9 id=84 translate=3280,0
  place2 10 id=94 translate=3280,0
  frame
end

; The privacy choices for the domain.
button 110
  record uodh 5 1
  on release
    push true 1 "_parent"
    VarRead
    push "setAllow"
    MethodCall
    Discard
  end
end
edittext 120 bounds=0,820,0,380 readonly noselect align=2 color=#202020FF text="Allow"
button 111
  record uodh 5 1
  on release
    push false 1 "_parent"
    VarRead
    push "setAllow"
    MethodCall
    Discard
  end
end
edittext 121 bounds=0,820,0,380 readonly noselect align=2 color=#202020FF text="Deny"
sprite 130
  place2 1 id=110 translate=0,0
  place2 2 id=120 translate=0,0
  place2 3 id=111 translate=820,0
  place2 4 id=121 translate=820,0
  frame
end

place2 1 id=1
place2 2 id=2
place2 3 id=10 translate=140,40
place2 4 id=11 translate=200,560
place2 5 id=20 translate=1500,2160
place2 6 id=12 translate=1500,2180
place2 7 id=21 translate=2900,2160
place2 8 id=13 translate=2900,2180
place2 9 id=70 name=tabs translate=100,480
place2 10 id=14 translate=200,920
place2 11 id=100 name=limits translate=100,1720
place2 12 id=130 name=choices translate=100,1720
place2 13 id=8 name=tabMark translate=100,800
place2 14 id=9 name=choiceMark translate=100,2040

script
  push "AlertResponse" "layout"
  VarWrite
  push "allowCaption" "Allow"
  VarWrite
  push "denyCaption" "Deny"
  VarWrite

  ; The domain's settings object, where the choices of a panel go.
  ; The colons of a host given by its address in brackets become dashes, as the player
  ; names that domain's settings object.
  FuncDefine "domainSettings"
    push "/support/vexilplayer/sys" "-" 1 ":" 1 "inputState"
    VarRead
    push "domain"
    MemberRead
    push "split"
    MethodCall
    push "join"
    MethodCall
    push "/settings"
    ValueAdd
    push 2 "SharedObject"
    VarRead
    push "getLocal"
    MethodCall
    FuncReturn
  end

  ; show(n): panel n of a settings panel, kept as the panel to show next time.
  FuncDefine "show" "n"
    push "g" "/support/vexilplayer/sys" "settings" 2 "SharedObject"
    VarRead
    push "getLocal"
    MethodCall
    LocalWrite
    push "g"
    VarRead
    push "data"
    MemberRead
    push "panel" "n"
    VarRead
    MemberWrite
    push 0 "g"
    VarRead
    push "flush"
    MethodCall
    Discard
    push "d" 0 "domainSettings"
    FuncCall
    push "data"
    MemberRead
    LocalWrite
    push "limits"
    VarRead
    push "_visible" "n"
    VarRead
    push 1
    StrictEqual
    MemberWrite
    push "choices"
    VarRead
    push "_visible" "n"
    VarRead
    push 0
    StrictEqual
    MemberWrite
    ; The marks: under the tab, and under the choice that holds (none on the panels
    ; without choices, or for a limit the choices do not offer).
    push "tabMark"
    VarRead
    push "_x" 5 "n"
    VarRead
    push 52
    NumMultiply
    ValueAdd
    MemberWrite
    push "choiceMark"
    VarRead
    push "_visible" false
    MemberWrite
    push "n"
    VarRead
    push 0
    StrictEqual
    BranchIf allowMark
    push "n"
    VarRead
    push 1
    StrictEqual
    BranchIf limitMark
    Branch marked
    allowMark:
    push "choiceMark"
    VarRead
    push "_x" 46 "d"
    VarRead
    push "allow"
    MemberRead
    BranchIf allowed0
    Branch allowX
    allowed0:
    Discard
    push 5
    allowX:
    MemberWrite
    Branch markShown
    limitMark:
    push "k" "d"
    VarRead
    push "klimit"
    MemberRead
    LocalWrite
    push "choiceMark"
    VarRead
    push "_x" 5 "k"
    VarRead
    push -1
    StrictEqual
    BranchIf limitX
    Discard
    push 46 "k"
    VarRead
    push 10
    StrictEqual
    BranchIf limitX
    Discard
    push 87 "k"
    VarRead
    push 100
    StrictEqual
    BranchIf limitX
    Discard
    push 128 "k"
    VarRead
    push 1000
    StrictEqual
    BranchIf limitX
    Discard
    push 169 "k"
    VarRead
    push 10000
    StrictEqual
    BranchIf limitX
    ; No choice holds the limit.
    Discard
    Discard
    Discard
    Branch marked
    limitX:
    MemberWrite
    markShown:
    push "choiceMark"
    VarRead
    push "_visible" true
    MemberWrite
    marked:
    push "n"
    VarRead
    push 1
    StrictEqual
    BranchIf storagePanel
    push "n"
    VarRead
    push 2
    StrictEqual
    BranchIf microphone
    push "n"
    VarRead
    push 3
    StrictEqual
    BranchIf camera
    push "title" "Privacy"
    VarWrite
    push "panelMessage" "Camera and microphone for " "inputState"
    VarRead
    push "domain"
    MemberRead
    ValueAdd
    push ": "
    ValueAdd
    push "d"
    VarRead
    push "allow"
    MemberRead
    BranchIf allowed
    push "denied."
    Branch privacyDone
    allowed:
    push "allowed."
    privacyDone:
    ValueAdd
    VarWrite
    Branch shown
    storagePanel:
    push "title" "Local storage"
    VarWrite
    push "panelMessage" "Stored by " "inputState"
    VarRead
    push "domain"
    MemberRead
    ValueAdd
    push ": " "inputState"
    VarRead
    push "kcurrent"
    MemberRead
    ValueAdd
    ValueAdd
    push " KB. It may keep "
    ValueAdd
    push "d"
    VarRead
    push "klimit"
    MemberRead
    Dup
    push -1
    StrictEqual
    BranchIf never
    push " KB."
    ValueAdd
    ValueAdd
    Branch storageDone
    never:
    Discard
    push "nothing."
    ValueAdd
    storageDone:
    VarWrite
    Branch shown
    microphone:
    push "title" "Microphone"
    VarWrite
    push "panelMessage" "No recording device is in use."
    VarWrite
    Branch shown
    camera:
    push "title" "Camera"
    VarWrite
    push "panelMessage" "No camera is in use."
    VarWrite
    shown:
    push undefined
    FuncReturn
  end

  ; setLimit(k): the domain may keep k KB (-1: nothing); the player deletes what it
  ; keeps beyond that.
  FuncDefine "setLimit" "k"
    push "d" 0 "domainSettings"
    FuncCall
    LocalWrite
    push "d"
    VarRead
    push "data"
    MemberRead
    push "klimit" "k"
    VarRead
    MemberWrite
    push 0 "d"
    VarRead
    push "flush"
    MethodCall
    Discard
    push "AlertResponse" "klimit"
    VarWrite
    push 1 1 "show"
    FuncCall
    Discard
  end

  ; setAllow(b): the camera and microphone are allowed for the domain or not, and the
  ; answer is remembered.
  FuncDefine "setAllow" "b"
    push "d" 0 "domainSettings"
    FuncCall
    LocalWrite
    push "d"
    VarRead
    push "data"
    MemberRead
    push "allow" "b"
    VarRead
    MemberWrite
    push "d"
    VarRead
    push "data"
    MemberRead
    push "always" true
    MemberWrite
    push 0 "d"
    VarRead
    push "flush"
    MethodCall
    Discard
    push "AlertResponse" "allow"
    VarWrite
    push 0 1 "show"
    FuncCall
    Discard
  end

  ; Only a settings panel has tabs and choices.
  push "tabs"
  VarRead
  push "_visible" false
  MemberWrite
  push "limits"
  VarRead
  push "_visible" false
  MemberWrite
  push "choices"
  VarRead
  push "_visible" false
  MemberWrite
  push "tabMark"
  VarRead
  push "_visible" false
  MemberWrite
  push "choiceMark"
  VarRead
  push "_visible" false
  MemberWrite
  push "mode" "inputState"
  VarRead
  push "mode"
  MemberRead
  VarWrite
  push "mode"
  VarRead
  push 1
  StrictEqual
  BranchIf storage
  push "mode"
  VarRead
  push 2
  StrictEqual
  BranchIf privacy
  push "mode"
  VarRead
  push 5
  StrictEqual
  BranchIf cross
  push "mode"
  VarRead
  push 3
  StrictEqual
  BranchIf product
  ; A settings panel: the panel stored (privacy unless another is).
  push "allowCaption" "OK"
  VarWrite
  push "denyCaption" "Close"
  VarWrite
  push "tabs"
  VarRead
  push "_visible" true
  MemberWrite
  push "tabMark"
  VarRead
  push "_visible" true
  MemberWrite
  push "p" "/support/vexilplayer/sys" "settings" 2 "SharedObject"
  VarRead
  push "getLocal"
  MethodCall
  push "data"
  MemberRead
  push "panel"
  MemberRead
  VarWrite
  push "p"
  VarRead
  push 1
  StrictEqual
  BranchIf known
  push "p"
  VarRead
  push 2
  StrictEqual
  BranchIf known
  push "p"
  VarRead
  push 3
  StrictEqual
  BranchIf known
  push "p" 0
  VarWrite
  known:
  push "p"
  VarRead
  push 1 "show"
  FuncCall
  Discard
  Branch done
  storage:
  push "title" "Local storage"
  VarWrite
  push "message" "inputState"
  VarRead
  push "domain"
  MemberRead
  push " asks for " "inputState"
  VarRead
  push "krequest"
  MemberRead
  ValueAdd
  ValueAdd
  push " KB of local storage (it uses " "inputState"
  VarRead
  push "kcurrent"
  MemberRead
  ValueAdd
  ValueAdd
  push " KB)."
  ValueAdd
  VarWrite
  Branch done
  privacy:
  push "title" "Privacy"
  VarWrite
  push "message" "inputState"
  VarRead
  push "domain"
  MemberRead
  push " asks to use your camera and microphone."
  ValueAdd
  VarWrite
  Branch done
  cross:
  push "title" "Security"
  VarWrite
  push "message" "inputState"
  VarRead
  push "domain"
  MemberRead
  push " asks to use data of " "inputState"
  VarRead
  push "providerDomain"
  MemberRead
  ValueAdd
  ValueAdd
  push "."
  ValueAdd
  VarWrite
  Branch done
  ; A download: it starts at once; each frame asks how far it got, and once it is over
  ; (all here, or failed) asks for the installation and ends with its result: 0 when the
  ; product was installed, else the error.
  product:
  push "title" "Download"
  VarWrite
  push "allowCaption" ""
  VarWrite
  push "denyCaption" "Cancel"
  VarWrite
  push "message" "Downloading " "inputState"
  VarRead
  push "name"
  MemberRead
  ValueAdd
  push "..."
  ValueAdd
  VarWrite
  push "AlertResponse" "start" true 1
  ObjectBuild
  VarWrite
  push "onEnterFrame"
  FuncDefine ""
    push "finished"
    VarRead
    BranchIf over
    push "q" 0
    ObjectBuild
    LocalWrite
    push "AlertResponse" "q"
    VarRead
    VarWrite
    push "q"
    VarRead
    push "length"
    MemberRead
    push 0
    StrictEqual
    BranchIf going
    push "q"
    VarRead
    push "position"
    MemberRead
    push "q"
    VarRead
    push "length"
    MemberRead
    StrictEqual
    BoolNot
    BranchIf going
    push "finished" true
    VarWrite
    push "f" "finish" true 1
    ObjectBuild
    LocalWrite
    push "AlertResponse" "f"
    VarRead
    VarWrite
    push "AlertResponse" "f"
    VarRead
    push "error"
    MemberRead
    VarWrite
    Branch over
    going:
    push "message" "Downloading " "inputState"
    VarRead
    push "name"
    MemberRead
    ValueAdd
    push ": " "q"
    VarRead
    push "position"
    MemberRead
    ValueAdd
    push " bytes"
    ValueAdd
    ValueAdd
    VarWrite
    over:
  end
  VarWrite
  done:
  ClipStop
end
frame
